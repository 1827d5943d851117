/*
 * Lists the pictures of a folder, reads them as 8-bit RGB, corrects, shrinks or median-combines
 * them, and converts whole folders to pyramid BMP or JPEG files. Both conversions run through
 * ConvertEach, which lists the source folder, settles whether an output may be written, reads the
 * picture and hands it to a lambda that does the format's own work and reports success.
 * CorrectFlatField and MedianIntoFirst overwrite a picture they are given, while ShrunkPicture
 * works on a copy. The flat field's channel means have to be computed before a pyramid conversion
 * starts, since they are passed in with the flat picture.
 */
#include "ImageFolderTools.h"

#include "ImageWriters.h"
#include "PyramidBMP.h"

#include <itkImageDuplicator.h>
#include <itkResampleImageFilter.h>

#include <wx/dir.h>
#include <wx/filename.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

// A folder that is missing or cannot be opened gives the same empty list as one without a match,
// so callers cannot tell these cases apart.
std::vector<std::string> MatchingFileNames(const std::string& folder, const std::string& extension)
{
  std::vector<std::string> names;
  if (!wxDir::Exists(wxString(folder)))
    return names;
  wxDir dir{wxString(folder)};
  if (!dir.IsOpened())
    return names;
  const wxString pattern = "*." + wxString(extension);
  wxString name;
  // The empty file specification lists every name, which leaves the choice to the match below.
  for (bool found = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES); found; found = dir.GetNext(&name)) {
    // Matched here, case-sensitively, rather than by the listing's own pattern.
    if (wxMatchWild(pattern, name, false))
      names.push_back(std::string(name.mb_str()));
  }
  return names;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
  return folder + std::string(1, static_cast<char>(wxFileName::GetPathSeparator())) + name;
}

// Expects a bare file name: a dot in a folder part would be taken for the extension's. A name
// without a dot comes back unchanged.
std::string WithoutExtension(const std::string& name)
{
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

ColourPicture2D::Pointer ReadColourPicture(const std::string& path, bool forceJpeg, std::string& error,
                                           ChildFailure* failure)
{
  // Kept locally because the decision on a second attempt needs it even when the caller passes no
  // `failure`.
  ChildFailure ended;
  std::string firstError;
  ColourPicture2D::Pointer picture;
  if (!forceJpeg)
    picture = ReadColourPictureWith(path, PictureReader::ByName, firstError, &ended);
  // A read that is over keeps the first report. After an ordinary failure the first report is
  // dropped, and the caller sees only what the JPEG attempt says.
  if (!picture && ReadIsOver(ended))
    error = firstError;
  else if (!picture)
    picture = ReadColourPictureWith(path, PictureReader::Jpeg, error, &ended);
  if (failure != nullptr)
    *failure = ended;
  return picture;
}

std::array<int, 3> ChannelMeans(const ColourPicture2D* picture)
{
  std::array<int, 3> means{{0, 0, 0}};
  if (picture == nullptr)
    return means;
  const size_t count = picture->GetBufferedRegion().GetNumberOfPixels();
  if (count == 0)
    return means;
  // Wide sums, because 255 times the pixel count of a large picture can exceed 32 bits.
  unsigned long long sums[3] = {0, 0, 0};
  const auto* p = picture->GetBufferPointer();
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c)
      sums[c] += p[i][c];
  for (int c = 0; c < 3; ++c)
    means[c] = static_cast<int>(sums[c] / count);
  return means;
}

// The means are meant to be those of `flat`, so that the correction evens out the lighting and
// keeps the overall brightness. The size check comes before the first write, so a refused picture
// is left untouched.
bool CorrectFlatField(ColourPicture2D* picture, const ColourPicture2D* flat, const std::array<int, 3>& means)
{
  if (picture == nullptr || flat == nullptr ||
      picture->GetBufferedRegion().GetSize() != flat->GetBufferedRegion().GetSize())
    return false;
  const size_t count = picture->GetBufferedRegion().GetNumberOfPixels();
  auto* p = picture->GetBufferPointer();
  const auto* f = flat->GetBufferPointer();
  // Computed in int, since the sum can leave the 8-bit range in between: 200 with mean 120 and
  // flat value 90 gives 230, while 250 gives 280 and is clamped to 255.
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c)
      p[i][c] = static_cast<unsigned char>(std::clamp(static_cast<int>(p[i][c]) + means[c] - f[i][c], 0, 255));
  return true;
}

// Takes the list by value, so sorting leaves the caller's order alone.
double MedianOfValues(std::vector<int> values)
{
  if (values.empty())
    throw std::domain_error("median of an empty vector");
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n % 2 == 1)
    return values[n / 2];
  // The division is done on integers before the cast: 3 and 4 give 3.0, not 3.5.
  return static_cast<double>((values[n / 2 - 1] + values[n / 2]) / 2);
}

void MedianIntoFirst(const std::vector<ColourPicture2D::Pointer>& pictures)
{
  if (pictures.empty())
    return;
  const size_t count = pictures[0]->GetBufferedRegion().GetNumberOfPixels();
  // One slot per picture, refilled for each pixel and channel. The first picture is input and
  // output at once, which works because its value is copied here before the median replaces it.
  std::vector<int> values(pictures.size());
  auto* first = pictures[0]->GetBufferPointer();
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) {
      for (size_t k = 0; k < pictures.size(); ++k)
        values[k] = pictures[k]->GetBufferPointer()[i][c];
      // 8-bit values: the middle element is found without a full sort.
      const size_t n = values.size();
      // Afterwards the element at n / 2 is the one a full sort would put there, and nothing before
      // it is larger.
      std::nth_element(values.begin(), values.begin() + n / 2, values.end());
      int upper = values[n / 2];
      if (n % 2 == 1) {
        first[i][c] = static_cast<unsigned char>(upper);
      } else {
        // The lower middle value is therefore the largest of the front half: 41, 10, 30, 20 give
        // upper 30 and lower 20, so 25 is stored.
        const int lower = *std::max_element(values.begin(), values.begin() + n / 2);
        first[i][c] = static_cast<unsigned char>((lower + upper) / 2);
      }
    }
}

ColourPicture2D::Pointer ShrunkPicture(const ColourPicture2D* picture, int factor)
{
  // Duplicated because the spacing and origin are overwritten below, which must not reach the
  // caller's picture.
  auto copy = itk::ImageDuplicator<ColourPicture2D>::New();
  copy->SetInputImage(picture);
  copy->Update();
  ColourPicture2D::Pointer input = copy->GetOutput();
  // Returns the copy with the spacing and origin the picture came with.
  if (factor <= 1)
    return input;
  ColourPicture2D::SpacingType unit;
  unit.Fill(1.0);
  ColourPicture2D::PointType zero;
  zero.Fill(0.0);
  // With unit spacing and a zero origin on both sides, an output spacing of `factor` counts input
  // pixels. At factor 4 a width of 10 gives 2 columns, which sample input columns 0 and 4.
  input->SetSpacing(unit);
  input->SetOrigin(zero);
  const auto size = input->GetLargestPossibleRegion().GetSize();
  ColourPicture2D::SizeType shrunk;
  ColourPicture2D::SpacingType spacing;
  for (unsigned d = 0; d < 2; ++d) {
    // A side shorter than the factor would divide to 0, so it is held at one pixel.
    shrunk[d] = std::max<itk::SizeValueType>(1, size[d] / static_cast<itk::SizeValueType>(factor));
    spacing[d] = factor;
  }
  auto resample = itk::ResampleImageFilter<ColourPicture2D, ColourPicture2D>::New();
  resample->SetInput(input);
  resample->SetSize(shrunk);
  resample->SetOutputSpacing(spacing);
  resample->SetOutputOrigin(zero);
  // The output must share the input's direction, or its sample points would run along other axes
  // than the input's pixels.
  resample->SetOutputDirection(input->GetDirection());
  resample->Update();
  return resample->GetOutput();
}

namespace {

// Compares the files themselves, not the spelling of their paths. An error, such as a file that
// does not exist, gives false instead of an exception.
bool SameFile(const std::string& a, const std::string& b)
{
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

// The loop both conversions share: listing, the overwrite rule, reading, and
// `convert`, which writes one picture and says whether it could.
ConversionCounts ConvertEach(const PictureSetConversion& job, const std::string& outputExtension, bool forceJpegReader,
                             std::ostream& log, const std::function<void()>& afterFile,
                             const std::function<bool(ColourPicture2D::Pointer&, const std::string&, const std::string&)>&
                                 convert)
{
  ConversionCounts counts;
  // The listing is complete before the first file is written, so outputs landing in the same
  // folder do not join the loop.
  for (const std::string& name : MatchingFileNames(job.sourceFolder, job.extension)) {
    const std::string input = JoinPath(job.sourceFolder, name);
    const std::string output = JoinPath(job.targetFolder, WithoutExtension(name) + outputExtension);
    const bool exists = wxFileName::FileExists(wxString(output));
    if (!job.overwrite && exists) {
      log << "A file with the same name already exists, skipping." << std::endl;
      ++counts.skipped;
      continue;
    }
    // Reached only with overwriting allowed. Converting a.jpg to JPEG with the source folder as
    // target would otherwise write over the picture being read.
    if (exists && SameFile(input, output)) {
      log << "error: " << output << " would replace its own source, skipping." << std::endl;
      ++counts.failed;
      continue;
    }
    log << "Reading: " << input << std::endl;
    const std::string inputExtension = name.substr(name.find_last_of('.') + 1);
    // Even when asked for, the JPEG reader goes first only for these endings; other files start
    // with the reader their name picks.
    const bool jpeg = forceJpegReader && (inputExtension == "jpg" || inputExtension == "JPG" ||
                                          inputExtension == "jpeg" || inputExtension == "JPEG");
    std::string error;
    ChildFailure failure;
    ColourPicture2D::Pointer picture = ReadColourPicture(input, jpeg, error, &failure);
    // Without a cancel, an unreadable file costs only itself and the loop goes on with the next
    // one.
    if (!picture) {
      log << "error: " << error << std::endl;
      ++counts.failed;
      // A cancelled read ends the conversion.
      if (failure.cancelled)
        break;
      continue;
    }
    if (convert(picture, input, output))
      ++counts.written;
    else
      ++counts.failed;
    // Also runs when `convert` failed; skipped and unreadable files do not get here.
    if (afterFile)
      afterFile();
  }
  return counts;
}

}  // namespace

ConversionCounts ConvertToPyramidFiles(const PictureSetConversion& job, const ColourPicture2D* flat,
                                       const std::array<int, 3>& flatMeans, float pixelSizeX, float pixelSizeY,
                                       std::ostream& log, const std::function<void()>& afterFile)
{
  return ConvertEach(job, ".p.bmp", true, log, afterFile,
                     [&](ColourPicture2D::Pointer& picture, const std::string& input, const std::string& output) {
                       // The correction works in place on the picture just read, so each file
                       // starts from its own fresh pixels. Without a flat picture `flatMeans` is
                       // not used.
                       if (flat != nullptr && !CorrectFlatField(picture, flat, flatMeans)) {
                         log << "error: the flat-field image differs in size from " << input << ", skipping."
                             << std::endl;
                         return false;
                       }
                       log << "Writing: " << output << std::endl;
                       PyramidBMP writer;
                       if (!writer.WriteBMP(output.c_str(), picture, pixelSizeX, pixelSizeY)) {
                         log << "Error writing file: " << output << std::endl;
                         return false;
                       }
                       return true;
                     });
}

ConversionCounts ConvertToJpegFiles(const PictureSetConversion& job, int quality, int shrink, std::ostream& log,
                                    const std::function<void()>& afterFile)
{
  return ConvertEach(job, ".jpg", false, log, afterFile,
                     [&](ColourPicture2D::Pointer& picture, const std::string& /*input*/, const std::string& output) {
                       std::string error;
                       try {
                         // Without shrinking the picture is passed on as it is, which spares the
                         // copy ShrunkPicture would make.
                         const ColourPicture2D::Pointer written = shrink > 1 ? ShrunkPicture(picture, shrink) : picture;
                         log << "Writing: " << output << std::endl;
                         if (WriteJpegPicture(written, output, std::clamp(quality, 0, 100), error))
                           return true;
                       } catch (const std::exception& e) {
                         // ITK reports failures by exceptions derived from std::exception. Caught
                         // here, one counts as a failure of this file and does not end the whole
                         // conversion.
                         error = e.what();
                       }
                       log << "Error writing file: " << error << std::endl;
                       return false;
                     });
}
