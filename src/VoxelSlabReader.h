#pragma once
// The voxels of a volume file read slab by slab, each slab converted to
// floats and put in its place on the identity direction as soon as it is
// read: the read holds the float volume and two slabs, never the file's
// voxels whole beside a converted copy and an oriented one.

#include "FileDispatch.h"
#include "OrientedPlanes.h"

#include <itkImageIOBase.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// Whether the voxels of `path`, whose header gave `info` and whose toolkit
// reader gives components of `component`, can be read so: a NIfTI file,
// plain or gzipped, of one scalar per voxel in three axes, stored in this
// machine's byte order without scaling, so that its stored values are the
// values the toolkit reads.
bool VoxelsReadableInSlabs(const std::string& path, const ImageFileInfo& info, itk::IOComponentEnum component);

// Reads those voxels (a volume of `size`, whose direction gives `plan`) into
// `out`, the float volume on the corrected grid (CorrectedSizeOf), a slab of
// about `slabBytes` stored bytes at a time. Throws std::runtime_error with
// the reason in words when the file holds fewer voxels than its header
// promises or its compressed stream is damaged.
void ReadVoxelSlabs(const std::string& path, const ImageFileInfo& info, itk::IOComponentEnum component,
                    const std::array<size_t, 3>& size, const OrientationPlan& plan, float* out,
                    std::uint64_t slabBytes = std::uint64_t(32) << 20);
