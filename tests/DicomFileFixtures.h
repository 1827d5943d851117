#pragma once
// Single DICOM files written element by element with DCMTK, ordinary and odd
// ones: other transfer syntaxes, compressed pixel data, missing or cut-off
// parts and multi-frame geometry. For the opener's tests and anything else
// that needs to feed the readers unusual files.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcvrobow.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fixtures {

struct DicomFileOptions {
  unsigned rows = 4, columns = 5, frames = 1;
  bool frameCount = false;  // Number of Frames written also for one frame
  const char* sopClass = UID_CTImageStorage;
  const char* modality = "CT";
  std::string pixelSpacing = "0.5\\0.75";  // rows (y) first; empty for none
  std::string position = "10\\20\\30";      // Image Position (Patient); empty for none
  std::string orientation = "1\\0\\0\\0\\1\\0";
  std::string gridFrameOffsets;             // Grid Frame Offset Vector (RT dose); empty for none
  std::vector<std::string> framePositions;  // per-frame Image Position in the functional groups
  std::string sharedPixelSpacing;           // Pixel Spacing in the shared functional groups; empty for none
  std::string sliceThickness;               // empty for none
  std::string seriesUid;                    // Series Instance UID; empty for a new one
  std::string rescaleSlope, rescaleIntercept;  // empty for none
  E_TransferSyntax syntax = EXS_LittleEndianExplicit;
  bool metaHeader = true;
  bool pixelData = true;
  size_t cutBytes = 0;  // bytes cut off the end of the written file
  unsigned bitsAllocated = 16;  // 16, or 32 for unsigned 32-bit voxels (FixtureVoxel32)
  std::string doseGridScaling = "0.001";  // of an RT dose grid
  // The text entries stored with VR UN, as a converter that lost their VRs
  // on the way from implicit VR writes them.
  bool textAsUnknown = false;
};

// Voxel (x, y) of frame f holds 100 * f + columns * y + x.
inline uint16_t FixtureVoxel(const DicomFileOptions& o, unsigned x, unsigned y, unsigned f)
{
  return static_cast<uint16_t>(100 * f + o.columns * y + x);
}

// The 32-bit form: voxel (x, y) of frame f holds 795000 + 100 * f + columns * y + x,
// numbers no 16 bits hold.
inline uint32_t FixtureVoxel32(const DicomFileOptions& o, unsigned x, unsigned y, unsigned f)
{
  return 795000u + 100u * f + o.columns * y + x;
}

// An empty text when the file was written, else why not.
inline std::string WriteDicomFile(const std::string& path, const DicomFileOptions& o)
{
  DcmFileFormat file;
  DcmDataset* d = file.getDataset();
  char uid[100];
  d->putAndInsertString(DCM_SOPClassUID, o.sopClass);
  d->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
  d->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT));
  d->putAndInsertString(DCM_SeriesInstanceUID, o.seriesUid.empty()
                                                   ? dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT)
                                                   : o.seriesUid.c_str());
  d->putAndInsertString(DCM_Modality, o.modality);
  d->putAndInsertString(DCM_PatientName, "Fixture^Odd");
  d->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(o.rows));
  d->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(o.columns));
  d->putAndInsertUint16(DCM_SamplesPerPixel, 1);
  d->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  d->putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(o.bitsAllocated));
  d->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(o.bitsAllocated));
  d->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(o.bitsAllocated - 1));
  d->putAndInsertUint16(DCM_PixelRepresentation, 0);
  if (o.frames > 1 || o.frameCount)
    d->putAndInsertString(DCM_NumberOfFrames, std::to_string(o.frames).c_str());
  if (!o.pixelSpacing.empty())
    d->putAndInsertString(DCM_PixelSpacing, o.pixelSpacing.c_str());
  if (!o.position.empty())
    d->putAndInsertString(DCM_ImagePositionPatient, o.position.c_str());
  if (!o.orientation.empty())
    d->putAndInsertString(DCM_ImageOrientationPatient, o.orientation.c_str());
  if (!o.sliceThickness.empty())
    d->putAndInsertString(DCM_SliceThickness, o.sliceThickness.c_str());
  if (!o.rescaleSlope.empty())
    d->putAndInsertString(DCM_RescaleSlope, o.rescaleSlope.c_str());
  if (!o.rescaleIntercept.empty())
    d->putAndInsertString(DCM_RescaleIntercept, o.rescaleIntercept.c_str());
  if (!o.gridFrameOffsets.empty()) {
    d->putAndInsertString(DCM_GridFrameOffsetVector, o.gridFrameOffsets.c_str());
    d->putAndInsertTagKey(DCM_FrameIncrementPointer, DCM_GridFrameOffsetVector);
    d->putAndInsertString(DCM_DoseUnits, "GY");
    d->putAndInsertString(DCM_DoseType, "PHYSICAL");
    d->putAndInsertString(DCM_DoseSummationType, "PLAN");
    d->putAndInsertString(DCM_DoseGridScaling, o.doseGridScaling.c_str());
  }
  for (size_t f = 0; f < o.framePositions.size(); ++f) {
    DcmItem* frame = nullptr;
    DcmItem* plane = nullptr;
    d->findOrCreateSequenceItem(DCM_PerFrameFunctionalGroupsSequence, frame, static_cast<signed long>(f));
    if (frame != nullptr && frame->findOrCreateSequenceItem(DCM_PlanePositionSequence, plane, 0).good())
      plane->putAndInsertString(DCM_ImagePositionPatient, o.framePositions[f].c_str());
  }
  if (!o.sharedPixelSpacing.empty()) {
    DcmItem* shared = nullptr;
    DcmItem* measures = nullptr;
    d->findOrCreateSequenceItem(DCM_SharedFunctionalGroupsSequence, shared, 0);
    if (shared != nullptr && shared->findOrCreateSequenceItem(DCM_PixelMeasuresSequence, measures, 0).good())
      measures->putAndInsertString(DCM_PixelSpacing, o.sharedPixelSpacing.c_str());
  }
  if (o.pixelData) {
    std::vector<Uint16> voxels;
    // 32-bit voxels as the 16-bit words of Pixel Data (OW): in the file's
    // byte order, the low word first in a little-endian file, the high
    // word first in a big-endian one, as each number's bytes lie.
    const bool bigEndian = o.syntax == EXS_BigEndianExplicit;
    for (unsigned f = 0; f < o.frames; ++f)
      for (unsigned y = 0; y < o.rows; ++y)
        for (unsigned x = 0; x < o.columns; ++x)
          if (o.bitsAllocated == 32) {
            const uint32_t v = FixtureVoxel32(o, x, y, f);
            const Uint16 low = static_cast<Uint16>(v & 0xFFFF), high = static_cast<Uint16>(v >> 16);
            voxels.push_back(bigEndian ? high : low);
            voxels.push_back(bigEndian ? low : high);
          } else {
            voxels.push_back(FixtureVoxel(o, x, y, f));
          }
    d->putAndInsertUint16Array(DCM_PixelData, voxels.data(), static_cast<unsigned long>(voxels.size()));
  }

  if (o.syntax == EXS_RLELossless || o.syntax == EXS_JPEGProcess14SV1) {
    DcmRLEEncoderRegistration::registerCodecs();
    DJEncoderRegistration::registerCodecs();
    const DJ_RPLossless lossless;
    const DcmRepresentationParameter* parameters = o.syntax == EXS_JPEGProcess14SV1 ? &lossless : nullptr;
    const OFCondition encoded = d->chooseRepresentation(o.syntax, parameters);
    if (encoded.bad() || !d->canWriteXfer(o.syntax))
      return std::string("cannot encode: ") + encoded.text();
  }
  if (o.textAsUnknown) {
    std::vector<DcmTagKey> texts;
    for (unsigned long i = 0; i < d->card(); ++i) {
      DcmElement* e = d->getElement(i);
      if (e->isaString() && e->getTag() != DCM_PixelData)
        texts.push_back(e->getTag());
    }
    for (const DcmTagKey& key : texts) {
      OFString value;
      d->findAndGetOFStringArray(key, value);
      std::string bytes = value.c_str();
      if (bytes.size() % 2 != 0)
        bytes += key == DCM_SOPClassUID || key == DCM_SOPInstanceUID || key == DCM_StudyInstanceUID ||
                         key == DCM_SeriesInstanceUID
                     ? '\0'
                     : ' ';
      delete d->remove(key);
      auto* unknown = new DcmOtherByteOtherWord(DcmTag(key, EVR_UN));
      unknown->putUint8Array(reinterpret_cast<const Uint8*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
      d->insert(unknown, true);
    }
  }
  const OFCondition saved = o.metaHeader ? file.saveFile(path.c_str(), o.syntax)
                                         : d->saveFile(path.c_str(), o.syntax);
  if (saved.bad())
    return saved.text();
  if (o.cutBytes > 0) {
    const auto size = std::filesystem::file_size(path);
    if (o.cutBytes >= size)
      return "cut longer than the file";
    std::filesystem::resize_file(path, size - o.cutBytes);
  }
  return "";
}

// A file the toolkit's DICOM parser ends the process on: its Pixel Spacing
// is stored as binary doubles (VR FD) and the parser asserts on the VR. An
// empty text when written, else why not.
inline std::string WriteDicomFileTheToolkitDiesOn(const std::string& path)
{
  DicomFileOptions o;
  o.pixelSpacing = "";
  const std::string error = WriteDicomFile(path, o);
  if (!error.empty())
    return error;
  DcmFileFormat file;
  if (file.loadFile(OFFilename(path.c_str())).bad())
    return "cannot load what was written";
  const Float64 spacing[2] = {0.5, 0.75};
  file.getDataset()->putAndInsertFloat64Array(DcmTag(0x0028, 0x0030, EVR_FD), spacing, 2);
  const OFCondition saved = file.saveFile(OFFilename(path.c_str()), EXS_LittleEndianExplicit);
  return saved.bad() ? saved.text() : "";
}

// An RT dose grid: `frames` frames of 10 x 10 voxels (2.5 mm), one frame
// every 3 mm from z = -20 as the Grid Frame Offset Vector gives, which may
// list another number of offsets than there are frames.
inline DicomFileOptions RtDoseOptions(unsigned frames, unsigned offsets)
{
  DicomFileOptions o;
  o.rows = o.columns = 10;
  o.frames = frames;
  o.sopClass = UID_RTDoseStorage;
  o.modality = "RTDOSE";
  o.pixelSpacing = "2.5\\2.5";
  o.position = "-12.5\\-12.5\\-20";
  for (unsigned i = 0; i < offsets; ++i)
    o.gridFrameOffsets += (i > 0 ? "\\" : "") + std::to_string(3 * i);
  return o;
}

// What a reader must make of an odd file: open it, refuse it, or either as
// long as it says so.
enum class DicomFileOutcome { Opens, Refused, Either };

struct OddDicomFile {
  std::string name, path;
  DicomFileOutcome outcome;
};

// Writes the odd files into `folder` (which must exist) and lists them.
inline std::vector<OddDicomFile> WriteOddDicomFiles(const std::string& folder)
{
  std::vector<OddDicomFile> files;
  auto add = [&](const std::string& name, DicomFileOptions o, DicomFileOutcome outcome) {
    const std::string path = folder + "/" + name + ".dcm";
    const std::string error = WriteDicomFile(path, o);
    if (error.empty())
      files.push_back({name, path, outcome});
    else
      std::fprintf(stderr, "fixture %s not written: %s\n", name.c_str(), error.c_str());
  };
  DicomFileOptions plain;
  add("plain", plain, DicomFileOutcome::Opens);
  DicomFileOptions o = plain;
  o.syntax = EXS_LittleEndianImplicit;
  add("implicit-little-endian", o, DicomFileOutcome::Opens);
  o = plain;
  o.syntax = EXS_BigEndianExplicit;
  add("big-endian", o, DicomFileOutcome::Either);
  o = plain;
  o.metaHeader = false;
  o.syntax = EXS_LittleEndianImplicit;
  add("no-meta-header", o, DicomFileOutcome::Either);
  o = plain;
  o.cutBytes = 15;
  add("truncated-pixel-data", o, DicomFileOutcome::Refused);
  o = plain;
  o.pixelData = false;
  add("no-pixel-data", o, DicomFileOutcome::Refused);
  o = plain;
  o.syntax = EXS_RLELossless;
  add("rle", o, DicomFileOutcome::Opens);
  o = plain;
  o.syntax = EXS_JPEGProcess14SV1;
  add("jpeg-lossless", o, DicomFileOutcome::Opens);
  o = plain;
  o.frames = 3;
  o.syntax = EXS_RLELossless;
  o.cutBytes = 40;
  add("rle-truncated", o, DicomFileOutcome::Either);
  // No Number of Frames: one frame, as a plain DICOM read takes it; the
  // toolkit's parser fails an assertion on the file as it is.
  add("rt-dose-one-frame-fifteen-offsets", RtDoseOptions(1, 15), DicomFileOutcome::Opens);
  // One frame with its one offset: the toolkit's parser fails an assertion
  // on it too, but the file is sound and a plain DICOM read opens it.
  o = RtDoseOptions(1, 1);
  o.frameCount = true;
  add("rt-dose-one-frame-counted", o, DicomFileOutcome::Opens);
  add("rt-dose-fifteen-frames-three-offsets", RtDoseOptions(15, 3), DicomFileOutcome::Either);
  add("rt-dose-fifteen-frames", RtDoseOptions(15, 15), DicomFileOutcome::Opens);
  o = plain;
  o.rows = 0;
  add("no-rows", o, DicomFileOutcome::Refused);
  o = plain;
  o.sopClass = UID_RTPlanStorage;
  o.modality = "RTPLAN";
  o.pixelData = false;
  add("rt-plan", o, DicomFileOutcome::Refused);
  {
    const std::string path = folder + "/not-dicom.dcm";
    std::ofstream(path) << "this is no DICOM file, only text with a DICOM name";
    files.push_back({"not-dicom", path, DicomFileOutcome::Refused});
  }
  {
    // Bytes of a fixed pseudo-random sequence.
    const std::string path = folder + "/random-bytes.dcm";
    std::ofstream out(path, std::ios::binary);
    uint32_t state = 12345;
    for (int i = 0; i < 4096; ++i) {
      state = state * 1664525u + 1013904223u;
      out.put(static_cast<char>(state >> 24));
    }
    files.push_back({"random-bytes", path, DicomFileOutcome::Refused});
  }
  return files;
}

}  // namespace fixtures
