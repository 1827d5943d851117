// A DICOM file opens whatever transfer syntax stores its pixels: each form
// of compression DICOM allows is decoded by the toolkits inside the reader,
// never by an outside program, and gives the voxels written. With
// VEXALO_FUZZ_SEEDS set to a folder, the files are also left there, as the
// seeds of the fuzz targets that read DICOM files.
#include "DicomSafeRead.h"
#include "DicomSeries.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpeg/djrploss.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>

#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageReader.h>
#include <gdcmImageWriter.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The two sizes differ, so a reader that swapped columns and rows would fail the size checks in
// the test.
constexpr unsigned kColumns = 40, kRows = 32;

// Voxel (x, y) as written: a ramp of 8 bits for the baseline code, of 12
// for the others.
unsigned WrittenVoxel(unsigned bits, unsigned x, unsigned y)
{
  // Both ramps stay inside their bit depth: the last voxel (39, 31) holds 3 * 39 + 2 * 31 = 179 at
  // 8 bits, below 256, and 7 * 39 + 11 * 31 = 614 at 12 bits, below 4096. The unequal factors make
  // a transposed image show up as wrong values.
  return bits == 8 ? 3 * x + 2 * y : 7 * x + 11 * y;
}

// A CT slice of 40 x 32 voxels stored in `syntax`, written by DCMTK (by the
// image toolkit for JPEG 2000, which DCMTK does not encode); empty when written.
std::string WriteSlice(const std::string& path, E_TransferSyntax syntax, unsigned bits, bool jpeg2000 = false)
{
  DcmFileFormat file;
  DcmDataset* d = file.getDataset();
  // One buffer serves all three identifiers, because the dataset copies each string as it is
  // inserted.
  char uid[100];
  d->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
  d->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
  d->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT));
  d->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT));
  d->putAndInsertString(DCM_Modality, "CT");
  d->putAndInsertUint16(DCM_Rows, kRows);
  d->putAndInsertUint16(DCM_Columns, kColumns);
  d->putAndInsertUint16(DCM_SamplesPerPixel, 1);
  d->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  // Twelve-bit voxels sit in 16-bit words with the top bit at 11; eight-bit ones fill their byte,
  // with the top bit at 7.
  d->putAndInsertUint16(DCM_BitsAllocated, bits == 8 ? 8 : 16);
  d->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(bits));
  d->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bits - 1));
  d->putAndInsertUint16(DCM_PixelRepresentation, 0);
  // DICOM gives the distance between rows first, then the distance between columns, so the spacing
  // along x is the second value, 0.75.
  d->putAndInsertString(DCM_PixelSpacing, "0.5\\0.75");
  d->putAndInsertString(DCM_ImagePositionPatient, "10\\20\\30");
  d->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
  if (bits == 8) {
    std::vector<Uint8> voxels;
    for (unsigned y = 0; y < kRows; ++y)
      for (unsigned x = 0; x < kColumns; ++x)
        voxels.push_back(static_cast<Uint8>(WrittenVoxel(bits, x, y)));
    d->putAndInsertUint8Array(DCM_PixelData, voxels.data(), static_cast<unsigned long>(voxels.size()));
  } else {
    std::vector<Uint16> voxels;
    for (unsigned y = 0; y < kRows; ++y)
      for (unsigned x = 0; x < kColumns; ++x)
        voxels.push_back(static_cast<Uint16>(WrittenVoxel(bits, x, y)));
    d->putAndInsertUint16Array(DCM_PixelData, voxels.data(), static_cast<unsigned long>(voxels.size()));
  }
  // The encoders must be registered before chooseRepresentation, which looks up a codec for the
  // syntax it is asked for.
  DJEncoderRegistration::registerCodecs();
  DJLSEncoderRegistration::registerCodecs();
  DcmRLEEncoderRegistration::registerCodecs();
  const DJ_RPLossy lossy(90);
  const DJ_RPLossless lossless;
  const DJLSRepresentationParameter lsLossless(0, OFTrue);
  // Stays null for RLE and the uncompressed syntaxes, which need no coding parameters.
  const DcmRepresentationParameter* parameters = nullptr;
  if (syntax == EXS_JPEGProcess1 || syntax == EXS_JPEGProcess2_4)
    parameters = &lossy;
  else if (syntax == EXS_JPEGProcess14SV1)
    parameters = &lossless;
  else if (syntax == EXS_JPEGLSLossless)
    parameters = &lsLossless;
  // For JPEG 2000 the slice is first saved uncompressed, as the input of the second toolkit below.
  const E_TransferSyntax stored = jpeg2000 ? EXS_LittleEndianExplicit : syntax;
  const OFCondition encoded = d->chooseRepresentation(stored, parameters);
  if (encoded.bad() || !d->canWriteXfer(stored))
    return std::string("cannot encode: ") + encoded.text();
  // Byte order and deflate are applied here, while the dataset is written out.
  const OFCondition saved = file.saveFile(path.c_str(), stored);
  if (saved.bad())
    return saved.text();
  if (!jpeg2000)
    return std::string();
  // The plain file is read fully into memory first, since the writer below replaces it under the
  // same path.
  gdcm::ImageReader reader;
  reader.SetFileName(path.c_str());
  if (!reader.Read())
    return "the image toolkit cannot read the plain file";
  gdcm::ImageChangeTransferSyntax change;
  change.SetTransferSyntax(gdcm::TransferSyntax::JPEG2000Lossless);
  change.SetInput(reader.GetImage());
  if (!change.Change())
    return "the image toolkit cannot code JPEG 2000";
  gdcm::ImageWriter writer;
  writer.SetFileName(path.c_str());
  // The file brings the other attributes, such as spacing and identifiers, while the image set
  // next supplies the recoded pixels.
  writer.SetFile(reader.GetFile());
  writer.SetImage(change.GetOutput());
  return writer.Write() ? std::string() : "the image toolkit cannot write JPEG 2000";
}

}  // namespace

TEST(DicomTransferSyntaxes, EveryStoredFormOpensInTheReaderAsWritten)
{
  // A writable array, because mkdtemp replaces the X characters in place; the folder name is taken
  // from it afterwards.
  char pattern[] = "/tmp/vexalo-syntaxes-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  struct Form {
    const char* name;
    E_TransferSyntax syntax;
    unsigned bits;
    double error;  // the largest a voxel may be off: the lossy codes' reach
    bool jpeg2000;
  };
  // The baseline process codes only 8-bit samples, hence its own ramp. The jpeg-2000 row names the
  // plain syntax of the intermediate file, and its flag asks for the recoding.
  const Form forms[] = {
      {"jpeg-baseline", EXS_JPEGProcess1, 8, 12, false},
      {"jpeg-extended", EXS_JPEGProcess2_4, 12, 96, false},
      {"jpeg-lossless", EXS_JPEGProcess14SV1, 12, 0, false},
      {"jpeg-ls", EXS_JPEGLSLossless, 12, 0, false},
      {"rle", EXS_RLELossless, 12, 0, false},
      {"jpeg-2000", EXS_LittleEndianExplicit, 12, 0, true},
      {"deflate", EXS_DeflatedLittleEndianExplicit, 12, 0, false},
      {"big-endian", EXS_BigEndianExplicit, 12, 0, false},
      {"implicit", EXS_LittleEndianImplicit, 12, 0, false},
  };
  const char* seeds = std::getenv("VEXALO_FUZZ_SEEDS");
  for (const Form& form : forms) {
    const std::string path = folder + "/" + form.name + ".dcm";
    ASSERT_EQ(WriteSlice(path, form.syntax, form.bits, form.jpeg2000), "") << form.name;
    // Declared inside the loop so that no volume or failure text carries over from the form
    // before.
    DicomRead read;
    ChildFailure failure;
    ASSERT_TRUE(ReadDicomSingleFileSafely(path, read, failure)) << form.name << ": " << failure.text;
    ASSERT_TRUE(read.volume) << form.name;
    const auto size = read.volume->GetLargestPossibleRegion().GetSize();
    // The sizes must hold before the voxel loop, since GetPixel does not check its index.
    ASSERT_EQ(size[0], kColumns) << form.name;
    ASSERT_EQ(size[1], kRows) << form.name;
    // Only the largest difference is kept, so a bad form gives one failure rather than up to 1280.
    // The cast to double keeps a negative difference from wrapping around as an unsigned number.
    double largest = 0;
    for (unsigned y = 0; y < kRows; ++y)
      for (unsigned x = 0; x < kColumns; ++x)
        largest = std::max(largest, std::fabs(static_cast<double>(read.volume->GetPixel({{x, y, 0}})) -
                                              WrittenVoxel(form.bits, x, y)));
    // A limit of 0 demands every voxel exactly as written; only the two lossy forms have some
    // room.
    EXPECT_LE(largest, form.error) << form.name;
    EXPECT_DOUBLE_EQ(read.volume->GetSpacing()[0], 0.75) << form.name;
    if (seeds != nullptr) {
      // With an error code the copy does not throw, so a seed folder that cannot be written leaves
      // the test result alone. Overwriting lets a later run refresh the seeds.
      std::error_code failed;
      fs::copy_file(path, std::string(seeds) + "/" + form.name + ".dcm", fs::copy_options::overwrite_existing, failed);
    }
  }
  fs::remove_all(folder);
}
