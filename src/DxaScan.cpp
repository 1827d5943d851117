/*
 * Decodes a scanner file into two images of equal size, one of scaled values and one marking the
 * samples without data. ReadIMG::Read opens the file, picks where the log text goes and hands the
 * stream to ReadDxaScan. There the header fields are pulled through FieldReader strictly in file
 * order, since no field has a stored offset: each read begins where the one before it ended. The
 * header is judged as a whole, then the samples are loaded in one block and converted. The scale
 * factor comes in from the caller; DxaScaleFactor is a separate lookup that touches neither the
 * stream nor the images.
 */
#include "DxaScan.h"

#include "DataLoader.h"
#include "Messages.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace {

constexpr std::streamoff kHeaderBytes = 516;
// Compared with the raw sample, before any scaling; these are the two lowest values an int16 can
// hold.
constexpr std::int16_t kNoDataCodes[] = {-32768, -32767};

// Little-endian fields read one by one, each of its exact width. The first
// read that comes up short sets `failed`; later reads then give zeros.
class FieldReader {
public:
  explicit FieldReader(std::istream& in) : in(in) {}

  bool Bytes(void* target, std::size_t count)
  {
    if (failed)
      return false;
    in.read(static_cast<char*>(target), static_cast<std::streamsize>(count));
    // A short read may already have put some bytes into the target, so the contents count only
    // when this returns true.
    if (!in || in.gcount() != static_cast<std::streamsize>(count))
      failed = true;
    return !failed;
  }

  template <typename T>
  T Number()
  {
    unsigned char bytes[sizeof(T)] = {};
    if (!Bytes(bytes, sizeof(T)))
      return T{};
    // Byte i is shifted up by 8 * i, so the bytes 04 02 give 0x0204 = 516 on a host of either byte
    // order.
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    T value;
    // T must be 2, 4 or 8 bytes wide. The bits are narrowed to that width before the copy, because
    // the first bytes of a 64-bit integer are its high end on a big-endian host. Copying also lets
    // the same path serve floats and signed numbers.
    if constexpr (sizeof(T) == 8) {
      std::memcpy(&value, &bits, sizeof(T));
    } else if constexpr (sizeof(T) == 4) {
      const auto narrow = static_cast<std::uint32_t>(bits);
      std::memcpy(&value, &narrow, sizeof(T));
    } else {
      const auto narrow = static_cast<std::uint16_t>(bits);
      std::memcpy(&value, &narrow, sizeof(T));
    }
    return value;
  }

  std::istream& in;
  bool failed = false;
};

template <typename T>
void PrintArray(FieldReader& reader, std::ostream& log, const char* label)
{
  // All 16 entries are read whatever the step counts in the header say, as the fields behind them
  // depend on the position.
  for (int i = 0; i < 16; ++i)
    log << label << ' ' << +reader.Number<T>() << '\n';
}

std::string LocalTimeText(std::int64_t seconds)
{
  // The text follows the time zone of the machine that reads the file, so one scan can print
  // different times on two machines.
  const auto stamp = static_cast<std::time_t>(seconds);
  std::tm local{};
  char text[64] = {};
  if (localtime_r(&stamp, &local) == nullptr || std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local) == 0)
    return "(not a calendar time)";
  return text;
}

// Bytes left in the stream from the current position; -1 when it cannot seek.
std::streamoff BytesLeft(std::istream& in)
{
  // On a stream that cannot seek, tellg gives -1 without setting the fail state, so the caller can
  // still read on.
  const std::streampos here = in.tellg();
  if (here < 0 || !in.seekg(0, std::ios::end))
    return -1;
  const std::streampos end = in.tellg();
  // Puts the position back to the first sample, where the caller continues.
  in.seekg(here);
  return end < 0 || !in ? -1 : static_cast<std::streamoff>(end - here);
}

}  // namespace

bool ReadDxaScan(std::istream& in, float factor, std::ostream& log, DxaScanImages& out, std::string& error)
{
  // Emptied first and filled only at the very end, so a refused scan leaves both pointers null.
  out = {};
  FieldReader reader(in);
  log << "Read\n";

  // One byte more than is read, so a description that fills all 252 bytes still ends in a zero.
  char description[253] = {};
  reader.Bytes(description, 252);
  log << "description " << description << '\n';
  log << "time " << LocalTimeText(reader.Number<std::int64_t>()) << '\n';
  log << "type " << reader.Number<std::int16_t>() << '\n';
  const std::uint16_t numLines = reader.Number<std::uint16_t>();
  const std::uint16_t lineSize = reader.Number<std::uint16_t>();
  log << "numLines " << numLines << '\n' << "lineSize " << lineSize << '\n';
  PrintArray<std::int16_t>(reader, log, "alThickness");
  PrintArray<std::int16_t>(reader, log, "luThickness");
  log << "systemSN " << reader.Number<std::uint32_t>() << '\n';
  log << "detectorSN " << reader.Number<std::uint32_t>() << '\n';
  log << "phantomSN " << reader.Number<std::uint32_t>() << '\n';
  PrintArray<std::uint16_t>(reader, log, "intTime");
  log << "numAlSteps " << reader.Number<std::uint16_t>() << '\n';
  log << "numLuSteps " << reader.Number<std::uint16_t>() << '\n';
  log << "flags " << reader.Number<std::uint16_t>() << '\n';
  PrintArray<std::uint16_t>(reader, log, "numInts");
  reader.Number<std::uint32_t>();  // two fields nothing uses
  reader.Number<std::uint32_t>();
  log << "nominalKVP " << reader.Number<std::uint16_t>() << '\n';
  log << "nominalUA " << reader.Number<std::uint16_t>() << '\n';
  log << "nominalIntTime " << reader.Number<std::uint16_t>() << '\n';
  const std::int16_t multiplier = reader.Number<std::int16_t>();
  log << "sMultiplier " << multiplier << '\n';
  log << "Version " << reader.Number<std::int16_t>() << '\n';
  const float sampleX = reader.Number<float>();
  const float sampleY = reader.Number<float>();
  log << "SampleX " << static_cast<double>(sampleX) << '\n' << "SampleY " << static_cast<double>(sampleY) << '\n';
  // The fields above take 438 bytes; these 78 bring the position to 516, where the samples start.
  char reserved[78];
  reader.Bytes(reserved, sizeof reserved);

  // One check covers every read above because a failure sticks. It comes before the value checks,
  // which would otherwise blame the zeros of a short file.
  if (reader.failed) {
    error = "the file ends inside the 516-byte header of a DXA scan";
    return false;
  }
  if (numLines == 0 || lineSize == 0) {
    error = "the scan has no samples (" + std::to_string(lineSize) + " x " + std::to_string(numLines) + ")";
    return false;
  }
  // Written as a negated "is good" test; isfinite turns away infinity, which would pass the
  // comparison with 0.
  if (!(std::isfinite(sampleX) && sampleX > 0.0f && std::isfinite(sampleY) && sampleY > 0.0f)) {
    error = "the sample sizes are not positive";
    return false;
  }
  if (multiplier == 0) {
    error = "the sample multiplier is 0";
    return false;
  }
  // Widened before multiplying: two uint16 values would be multiplied as int, and 65535 x 65535
  // does not fit there.
  const std::size_t count = static_cast<std::size_t>(lineSize) * numLines;
  // With 300 x 200 samples 120000 bytes are needed; 100000 left are reported as 50000 of 60000. An
  // unknown length (-1) goes on to the read below, which finds the shortage itself. Extra bytes
  // after the samples are accepted.
  const std::streamoff left = BytesLeft(in);
  if (left >= 0 && left < static_cast<std::streamoff>(2 * count)) {
    error = "the file holds " + std::to_string(left / 2) + " of the scan's " + std::to_string(count) + " samples";
    return false;
  }
  std::vector<unsigned char> raw(2 * count);
  if (!reader.Bytes(raw.data(), raw.size())) {
    error = "the file ends before the scan's " + std::to_string(count) + " samples";
    return false;
  }

  DxaValueImage::RegionType region;
  region.SetSize({{lineSize, numLines}});
  const double spacing[2] = {static_cast<double>(sampleX), static_cast<double>(sampleY)};
  auto values = DxaValueImage::New();
  values->SetRegions(region);
  values->SetSpacing(spacing);
  // The true asks for zeroed pixels. The loop relies on it: it skips the value of a no-data sample
  // and writes the mask only where it is 1.
  values->Allocate(true);
  auto noData = DxaNoDataImage::New();
  noData->SetRegions(region);
  noData->SetSpacing(spacing);
  noData->Allocate(true);
  log << "imageSizeDXA[0] " << lineSize << '\n' << "imageSizeDXA[1] " << numLines << '\n';

  // The k-th sample of the file lands at buffer position count - 1 - k.
  float* value = values->GetBufferPointer();
  unsigned char* missing = noData->GetBufferPointer();
  const float divisor = static_cast<float>(multiplier);
  for (std::size_t k = 0; k < count; ++k) {
    // Joined as unsigned and then read as signed: the bytes 18 FC make 0xFC18 = 64536, which is
    // -1000.
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(raw[2 * k] | (raw[2 * k + 1] << 8)));
    // With lines of 3 samples and 2 lines, sample 0 goes to position 5, pixel (2, 1), and sample 5
    // to pixel (0, 0).
    const std::size_t at = count - 1 - k;
    if (sample == kNoDataCodes[0] || sample == kNoDataCodes[1]) {
      missing[at] = 1;
      continue;
    }
    // A sample of 1500 with multiplier 1000 and factor 1.104 becomes 1.656.
    value[at] = static_cast<float>(sample) / divisor * factor;
  }
  out.values = values;
  out.noData = noData;
  return true;
}

bool ReadIMG::Read(const wxString& path, float factor)
{
  // Results of an earlier read are dropped before the file is opened, so after a failure both
  // images are null.
  image = nullptr;
  noDataMask = nullptr;
  error.clear();
  std::ostringstream dropped;
  // Lives until the function returns, so that everything ReadDxaScan prints to std::cout falls
  // within its lifetime.
  std::unique_ptr<wxStreamToRichTextRedirector> redirect;
  if (outputPane != nullptr)
    redirect = std::make_unique<wxStreamToRichTextRedirector>(outputPane, std::cout);
  std::ostream& log = outputPane != nullptr ? static_cast<std::ostream&>(std::cout) : dropped;

  std::ifstream in(NarrowPath(path), std::ios::binary);
  if (!in) {
    error = "the file cannot be opened";
    return false;
  }
  DxaScanImages scan;
  if (!ReadDxaScan(in, factor, log, scan, error))
    return false;
  log.flush();
  image = scan.values;
  noDataMask = scan.noData;
  return true;
}

// The modality is tested first, so an unknown scan type still gives 1 for any other modality.
// Names must match exactly, including case: "iDXA femur" is found, "iDXA Femur" is not.
std::optional<float> DxaScaleFactor(const wxString& scanType, const wxString& modality)
{
  if (modality != "Bone Mineral Density")
    return 1.0f;
  static const std::pair<const char*, float> kFactors[] = {
      {"iDXA AP Spine", 1.104f},    {"iDXA femur", 1.11f},      {"iDXA Lateral Spine", 1.13f},
      {"iDXA Total Body", 1.111f},  {"Prodigy AP Spine", 1.13f}, {"Prodigy Femur", 1.14f},
      {"Prodigy Forearm", 1.11f},   {"Prodigy Total Body", 1.2568f},
  };
  for (const auto& [name, factor] : kFactors)
    if (scanType == name)
      return factor;
  return std::nullopt;
}
