// The folder pass in process: a folder of DICOM files made from the input,
// each well formed as a writer makes it (so that the toolkit's parser, which
// ends the process on a value of the wrong type, takes it) but with the
// values of the geometry chosen by the input: which series a file belongs
// to, its position, orientation, slice location, spacing, frames, counts of
// time points, the stored size of its pixel data, the file cut short, the
// transfer syntax. The pass tells the series apart and orders them, each
// series is read (on its files' grid or turned as it is read), and what
// comes back is assembled as the program assembles it (frames, spacing, time
// points, orientation).
#include "DicomFolderPass.h"
#include "FuzzDicom.h"
#include "FuzzDicomVolume.h"
#include "FuzzInput.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A decimal value as a file may hold one: mostly small numbers with a
// fraction, sometimes an odd one. Not a value that is no finite number, nor
// one whose differences are none: the toolkit's series reader ends the
// process on a spacing of that kind (in the program, only the reader); the
// program's own steps meet them in the target of the tags alone.
std::string PlainNumberText(FuzzBytes& in, uint8_t kind)
{
  char text[32];
  std::snprintf(text, sizeof text, "%g", in.Take<int8_t>() / static_cast<double>(1 << (kind % 4)));
  return text;
}

std::string NumberText(FuzzBytes& in)
{
  const uint8_t kind = in.Take<uint8_t>();
  static const char* const odd[] = {"", "x", "1e-320", "1e30", "-1e30", "-0", "0", "1,5"};
  return kind >= 0xf0 ? odd[kind % 8] : PlainNumberText(in, kind);
}

// `count` values, backslash between; now and then one too few or too many.
std::string NumbersText(FuzzBytes& in, int count)
{
  const uint8_t kind = in.Take<uint8_t>();
  if (kind == 0xff)
    --count;
  else if (kind == 0xfe)
    ++count;
  std::string text;
  for (int i = 0; i < count; ++i)
    text += (i ? "\\" : "") + NumberText(in);
  return text;
}

std::string OrientationText(FuzzBytes& in)
{
  static const char* const planes[] = {"1\\0\\0\\0\\1\\0", "1\\0\\0\\0\\0.8\\-0.6", "1\\0\\0\\0\\0\\-1",
                                       "0\\1\\0\\0\\0\\-1", "1\\0\\0\\1\\0\\0",    "0\\0\\0\\0\\0\\0",
                                       "2\\0\\0\\0\\2\\0"};
  const uint8_t pick = in.Take<uint8_t>();
  return pick < 7 * 32 ? planes[pick % 7] : NumbersText(in, 6);
}

const char* const kSopClasses[] = {UID_CTImageStorage, UID_MRImageStorage, UID_RTDoseStorage,
                                   UID_SecondaryCaptureImageStorage, UID_EnhancedCTImageStorage};
const E_TransferSyntax kSyntaxes[] = {EXS_LittleEndianExplicit, EXS_LittleEndianImplicit, EXS_BigEndianExplicit};

// Writes one file from the input at `path`; false when the writer refused it.
bool WriteFile(FuzzBytes& in, const std::string& path, size_t number)
{
  DcmFileFormat file;
  DcmDataset* data = file.getDataset();
  const uint8_t kind = in.Take<uint8_t>(), present = in.Take<uint8_t>(), more = in.Take<uint8_t>();
  const char* sopClass = kSopClasses[kind % 5];
  const std::string instance = "1.2.826.0.1.3680043.2.1143." + std::to_string(number + 1);
  data->putAndInsertString(DCM_SOPClassUID, sopClass);
  data->putAndInsertString(DCM_SOPInstanceUID, instance.c_str());
  data->putAndInsertString(DCM_StudyInstanceUID, "1.2.3");
  data->putAndInsertString(DCM_SeriesInstanceUID, ("1.2.3." + std::to_string(1 + (kind >> 3) % 3)).c_str());
  data->putAndInsertString(DCM_FrameOfReferenceUID, "1.2.3.9");
  data->putAndInsertString(DCM_Modality, sopClass == std::string(UID_RTDoseStorage) ? "RTDOSE" : "CT");
  if (kind & 0x20)
    data->putAndInsertString(DCM_SeriesDate, "20260101");
  data->putAndInsertString(DCM_InstanceNumber, std::to_string(in.Take<int8_t>()).c_str());
  if (present & 1)
    data->putAndInsertString(DCM_ImagePositionPatient, NumbersText(in, 3).c_str());
  if (present & 2)
    data->putAndInsertString(DCM_ImageOrientationPatient, OrientationText(in).c_str());
  if (present & 4)
    data->putAndInsertString(DCM_SliceLocation, NumberText(in).c_str());
  if (present & 8)
    data->putAndInsertString(DCM_PixelSpacing, NumbersText(in, 2).c_str());
  if (present & 16)
    data->putAndInsertString(DCM_SliceThickness, NumberText(in).c_str());
  if (present & 32)
    data->putAndInsertString(DCM_SpacingBetweenSlices, NumberText(in).c_str());
  if (present & 64)
    data->putAndInsertString(DCM_CardiacNumberOfImages, std::to_string(in.Take<int8_t>()).c_str());
  if (present & 128)
    data->putAndInsertUint16(DCM_NumberOfSlices, in.Take<uint8_t>());
  if (more & 1)
    data->putAndInsertString(DCM_AcquisitionNumber, std::to_string(in.Take<uint8_t>() % 4).c_str());
  if (more & 2)
    data->putAndInsertString(DCM_FrameTime, NumberText(in).c_str());
  if (more & 4) {
    data->putAndInsertString(DCM_RescaleSlope, NumberText(in).c_str());
    data->putAndInsertString(DCM_RescaleIntercept, NumberText(in).c_str());
  }

  const Uint16 rows = 1 + in.Take<uint8_t>() % 3, columns = 1 + in.Take<uint8_t>() % 3;
  const uint8_t framing = in.Take<uint8_t>();
  const unsigned frames = 1 + framing % 3;
  // The parser ends the process on a dose grid with offsets but no Number
  // of Frames, so offsets come with one.
  const unsigned stated = framing & 16 ? frames + 1 : frames;
  if (frames > 1 || (framing & (8 | 32)))
    data->putAndInsertString(DCM_NumberOfFrames, std::to_string(stated).c_str());
  if (framing & 32) {
    // A number for each stated frame (fewer, or one the parser cannot read,
    // and it ends the process), or the single offset of a grid of one frame,
    // which the pass reads from a copy without it.
    std::string offsets = PlainNumberText(in, in.Take<uint8_t>());
    for (unsigned f = 1; f < (framing & 128 ? 1 : stated); ++f)
      offsets += "\\" + PlainNumberText(in, in.Take<uint8_t>());
    data->putAndInsertString(DCM_GridFrameOffsetVector, offsets.c_str());
    data->putAndInsertTagKey(DCM_FrameIncrementPointer, DCM_GridFrameOffsetVector);
  }
  if (framing & 64) {
    data->putAndInsertString(DCM_DoseGridScaling, NumberText(in).c_str());
    data->putAndInsertString(DCM_DoseUnits, "GY");
  }
  const bool wide = !(more & 8);
  data->putAndInsertUint16(DCM_SamplesPerPixel, 1);
  data->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  data->putAndInsertUint16(DCM_Rows, rows);
  data->putAndInsertUint16(DCM_Columns, columns);
  data->putAndInsertUint16(DCM_BitsAllocated, wide ? 16 : 8);
  data->putAndInsertUint16(DCM_BitsStored, wide ? 16 : 8);
  data->putAndInsertUint16(DCM_HighBit, wide ? 15 : 7);
  data->putAndInsertUint16(DCM_PixelRepresentation, (more & 16) ? 1 : 0);
  // The pixel data hold the frames stated, or one frame less or more.
  size_t voxels = size_t(rows) * columns * frames;
  if (more & 32)
    voxels -= size_t(rows) * columns;
  else if (more & 64)
    voxels += size_t(rows) * columns;
  if (voxels > 0) {
    std::vector<Uint16> values(voxels);
    for (size_t i = 0; i < voxels; ++i)
      values[i] = static_cast<Uint16>(i * 37 + number);
    if (wide) {
      data->putAndInsertUint16Array(DCM_PixelData, values.data(), static_cast<unsigned long>(voxels));
    } else {
      std::vector<Uint8> bytes(values.begin(), values.end());
      // 8-bit pixels are stored in whole words.
      bytes.resize(bytes.size() + bytes.size() % 2);
      data->putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(bytes.size()));
    }
  }
  if (file.saveFile(OFFilename(path.c_str()), kSyntaxes[(kind >> 6) % 3]).bad())
    return false;
  // A file cut off in its pixel data, as a copy that stopped there. A cut
  // through an element's header is the parser's to judge, which ends the
  // process on some (in the program, only the reader).
  const size_t pixelBytes = wide ? 2 * voxels : voxels + voxels % 2;
  if ((more & 128) && pixelBytes > 0) {
    const off_t cut = 1 + in.Take<uint8_t>() % pixelBytes;
    const off_t length = static_cast<off_t>(std::filesystem::file_size(path));
    if (::truncate(path.c_str(), std::max<off_t>(0, length - cut)) != 0)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FuzzQuietDicomToolkits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  FuzzBytes in{data + 1, size - 1};
  const std::string folder = FuzzFolder({}, "slice");
  const size_t count = 1 + data[0] % 8;
  // Read on the files' grid, or turned onto the identity direction as read.
  const bool onIdentity = (data[0] & 8) != 0;
  for (size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/slice%03zu.dcm", i);
    if (!WriteFile(in, folder + name, i))
      return 0;
  }
  // The errors the pass and the toolkit throw are refusals in the program, as here.
  try {
    DicomFolderPass pass(DicomFolderFiles(folder), {}, 1);
    const DicomSeriesList series = pass.Series();
    for (size_t k = 0; k < series.uids.size(); ++k) {
      try {
        DicomRead read = pass.Read(k, {}, {}, onIdentity);
        const DicomFrameGeometry frames = read.frames;
        FuzzAssembleDicomRead(read, DicomReadKind::Series, series.files[k].size() == 1 ? &frames : nullptr);
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
