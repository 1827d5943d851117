#pragma once
// A small volume standing for the voxels of a DICOM read, with the slices a
// read of the tags would give, for the steps the program takes after the
// read: the frames laid out as slices, the spacing, the time points and the
// orientation correction.
#include "DicomAssembly.h"
#include "Orientation.h"

#include <algorithm>
#include <string>
#include <vector>

// The slices are numbered by their voxels, so that a reordering is exercised.
inline DicomVolume::Pointer FuzzDicomVolume(size_t slices)
{
  DicomVolume::Pointer volume = DicomVolume::New();
  DicomVolume::SizeType size{{2, 2, std::max<size_t>(1, std::min<size_t>(slices, 256))}};
  volume->SetRegions(size);
  volume->Allocate();
  for (size_t i = 0; i < volume->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
    volume->GetBufferPointer()[i] = static_cast<float>(i / 4);
  return volume;
}

// The plane of the frames as the toolkit's reader gives it to the volume:
// rows, columns and their normal (a plane the toolkit cannot invert it refuses).
inline void FuzzSetPlane(DicomVolume& volume, const DicomFrameGeometry& frames)
{
  const auto& r = frames.row;
  const auto& c = frames.column;
  const double normal[3] = {r[1] * c[2] - r[2] * c[1], r[2] * c[0] - r[0] * c[2], r[0] * c[1] - r[1] * c[0]};
  DicomVolume::DirectionType direction;
  for (unsigned d = 0; d < 3; ++d) {
    direction[d][0] = r[d];
    direction[d][1] = c[d];
    direction[d][2] = normal[d];
  }
  try {
    volume.SetDirection(direction);
  } catch (const itk::ExceptionObject&) {
  }
}

// What the program does with a read once its voxels are in: assembles the
// volumes and brings them onto the identity direction. The toolkit's errors
// on the way are refusals there, as here.
inline void FuzzAssembleDicomRead(DicomRead& read, DicomReadKind kind, const DicomFrameGeometry* frames)
{
  try {
    DicomVolumes volumes;
    std::vector<std::string> lines;
    if (!AssembleDicomVolumes(read, kind, frames, volumes, lines))
      return;
    OrientToIdentity<DicomVolume>(volumes.volume);
    if (volumes.series)
      OrientSeriesToIdentity<DicomSeries4D>(volumes.series);
  } catch (const itk::ExceptionObject&) {
  }
}
