#pragma once
// Reading and writing DICOM series and files through the imaging toolkit's
// GDCM layer. Failures of the toolkit come out as itk::ExceptionObject.

#include "DicomFrames.h"
#include "DicomText.h"

#include <itkImage.h>
#include <itkMetaDataDictionary.h>

#include <functional>
#include <string>
#include <vector>

#include <itkSmartPointer.h>

namespace itk {
class GDCMSeriesFileNames;
class MetaDataDictionary;
}  // namespace itk

using DicomVolume = itk::Image<float, 3>;
using DicomSeries4D = itk::Image<float, 4>;
using DicomLabels = itk::Image<unsigned char, 3>;

// The series of a folder (only files directly in it), told apart also by
// their Series Date; identifiers in the finder's order.
struct DicomSeriesList {
  std::vector<std::string> uids;
  std::vector<std::vector<std::string>> files;
};
DicomSeriesList FindDicomSeries(const std::string& folder);
// The series finder behind FindDicomSeries, already pointed at the folder.
itk::SmartPointer<itk::GDCMSeriesFileNames> DicomSeriesFinder(const std::string& folder);
// The series a finder has found, in its order.
DicomSeriesList ListDicomSeries(itk::GDCMSeriesFileNames& finder);

// The text entries of a read data set; values of other types are left out.
DicomTextTags TextTagsOf(const itk::MetaDataDictionary& dictionary);
// Puts a copy of every text entry of `source` into `target`, replacing entries with the same key.
void CopyTextEntries(const itk::MetaDataDictionary& source, itk::MetaDataDictionary& target);

// The grid the series reader gives the voxels of a read that put them onto
// the identity direction as its files were read (`turned`), as
// OrientToIdentity (Orientation.h) turns a volume; not turned, the volume
// lies on that grid itself.
struct DicomFileGrid {
  bool turned = false;
  DicomVolume::SizeType size{{0, 0, 0}};
  DicomVolume::SpacingType spacing;
  DicomVolume::PointType origin;
  DicomVolume::DirectionType direction;
};

struct DicomRead {
  DicomVolume::Pointer volume;
  DicomTextTags lastTags;  // the tags of the series' last file
  DicomSliceScan scan;
  DicomFrameGeometry frames;  // where the frames lie, for a read of one file
  DicomFileGrid fileGrid;
};
// Reads the files as one volume, each file once, and takes every file's
// position and location from the entries read with its voxels. `reading`
// hears the number of each file as the reader opens it. `room`, when given,
// offers a mapping of the bytes the voxels take, which the volume then reads
// into and takes over (null: the volume allocates its own). Single-slice
// files are read on `threads` threads at a time (0: one per core, up to 8);
// with more than one, `reading` is called from each, at the same time (it
// must be safe to call so), and the number it heard last need not be that of
// a file that failed. What `reading` throws fails the read.
// `onIdentity` asks for the volume on the identity direction: a series of
// single-slice files whose direction is another and whose slices are no
// time points (DicomTimePoints of its last file) then has each slice put in
// its place on the turned grid as it is read, so that the volume is never
// held twice, and its fileGrid tells where the voxels lay; other reads come
// on the series reader's grid as without it.
DicomRead ReadDicomSeriesFiles(const std::vector<std::string>& files,
                               const std::function<void(size_t)>& reading = {},
                               const std::function<void*(size_t bytes)>& room = {}, unsigned threads = 0,
                               bool onIdentity = false);

// The text tags of one file's header, and the files' voxels as one volume.
DicomTextTags ReadDicomFileTags(const std::string& path);
DicomVolume::Pointer ReadDicomSeriesVolume(const std::vector<std::string>& files);
// `room` as ReadDicomSeriesFiles takes it.
DicomRead ReadDicomSingleFile(const std::string& path, const std::function<void*(size_t bytes)>& room = {});
// Both readers give RT doses as doses: the stored values times this (1 for
// files without a usable Dose Grid Scaling).
double DoseGridScaling(const DicomTextTags& tags);
// An RT dose file stores integers that its Dose Grid Scaling turns into
// doses; the toolkit's reader leaves them as stored. Scales slices `first`
// to `first` + `count` of the volume, which the file with `tags` gave.
void ScaleDoseSlices(DicomVolume* volume, const DicomTextTags& tags, size_t first, size_t count);
// "The values are doses in Gy: the stored numbers times the Dose Grid Scaling
// 0.001." for a scaled dose file; empty for other files.
std::string DoseUnitLine(const DicomTextTags& tags);

// Splits interleaved slices into time points: slice k of time point t is
// slice t + k*timePoints of the volume; slices past the last whole group are
// left out. The series has the volume's direction on its first three axes,
// to be turned onto the identity as any series read is. A volume handed over
// (held nowhere else) gives the series its voxels, reordered in place.
DicomSeries4D::Pointer SplitIntoTimePoints(DicomVolume::Pointer volume, int timePoints, const DicomSpacing& spacing);
// Time point 0 of a series as a volume of its own.
DicomVolume::Pointer FirstTimePoint(const DicomSeries4D* series);

// Float voxels to labels: rounded toward zero and kept inside 0..255.
DicomLabels::Pointer LabelsFromDicomVolume(const DicomVolume* volume);

// "image000.dcm", "image001.dcm", ... in `folder`, one per slice.
std::vector<std::string> DicomSeriesFileNames(const std::string& folder, size_t slices);
// The first slice number whose file already exists, or -1.
long FirstExistingDicomSlice(const std::string& folder, size_t slices);

// Writes one file per axial slice with the geometry and the entries of the
// CT image modules, numbered 1..n in slice order; an empty text on success,
// else why it failed. Float voxels that are 16-bit integers already are
// stored as they are; others (fractions, a wider range) as 16-bit codes with
// the Rescale Slope and Intercept given in the report, which readers apply.
// `clampedVoxels` counts voxels that were no finite numbers: written as the
// nearest value the series holds (0 when it can).
struct DicomWriteReport {
  std::string error;
  size_t clampedVoxels = 0;
  std::string rescaleSlope, rescaleIntercept;  // empty when the values are stored as they are
  bool exactValues = true;  // false when a rescale brings the values back only to within one code
  std::string modality;     // the modality the files give (see WrittenModality)
};
// What a written series shares with the image it was saved from: the Study and Frame of Reference
// UIDs (fresh ones when empty) and the modality. Every series gets its own Series UID,
// every file its own SOP Instance UID; Slice Location is the position along the normal.
struct DicomSeriesIdentity {
  std::string study, frameOfReference, modality;
  // The patient and study entries of the series the image was read from
  // (PatientAndStudyOf); empty for an image that came from no DICOM series.
  DicomTextTags patientAndStudy;
};

// The entries of the patient and general study modules among `tags` (name,
// ID, birth date, sex; study date, time, ID, referring physician, accession
// number, description), as a series written from the image keeps them.
DicomTextTags PatientAndStudyOf(const DicomTextTags& tags);
// Puts those entries into the dictionary of a file to be written, over
// what it held; the Study Instance UID travels in the identity on its own.
void CopyPatientAndStudy(const DicomTextTags& patientAndStudy, itk::MetaDataDictionary& into);
// The SOP Class UID of the storage class whose image modules a series of
// `writtenModality` (WrittenModality) is written with.
std::string ImageStorageClassOf(const std::string& writtenModality);
// The modality a series of an image of `modality` is written with: the image
// modules of CT and MR images are written, so an MR image stays MR; any other
// modality, and none, is written as CT.
std::string WrittenModality(const std::string& modality);
DicomWriteReport WriteDicomSeries(const std::string& folder, const DicomVolume* volume,
                                  const DicomSeriesIdentity& identity = DicomSeriesIdentity());
// A mask is written as 16-bit labels, as the image storage class asks.
DicomWriteReport WriteDicomSeries(const std::string& folder, const DicomLabels* mask,
                                  const DicomSeriesIdentity& identity = DicomSeriesIdentity());

// A new DICOM UID.
std::string NewDicomUid();
