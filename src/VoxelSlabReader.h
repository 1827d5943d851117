#pragma once
// The voxels of a volume file read slab by slab, each slab converted to
// floats and put in its place on the identity direction as soon as it is
// read: the read holds the float volume and two slabs, never the file's
// voxels whole beside a converted copy and an oriented one.

#include "FileDispatch.h"
#include "ImageFileChecks.h"
#include "OrientedPlanes.h"

#include <itkImageIOBase.h>

#include <array>
#include <cstdint>
#include <string>

// Whether the voxels of `path`, whose header gave `info` and whose toolkit
// reader `io` has read the header of, can be read so: a file of one scalar
// per voxel in three axes whose voxels lie one after another, as binary
// numbers of the reader's component type without scaling, at a place and in
// a byte order its header gives, plain or in one gzip or zlib stream, so that
// the values it stores are the values the toolkit reads. That is a NIfTI
// file or pair, an Analyze pair, a MetaImage file with its voxels after its
// header or in one file of their own, an NRRD file with raw or gzip voxels
// after its header or in the one file a detached header names, and a binary
// legacy VTK file. `where`, when given, receives where they lie.
bool VoxelsReadableInSlabs(const std::string& path, const ImageFileInfo& info, itk::ImageIOBase& io,
                           VoxelStore* where = nullptr);

// Reads those voxels, which lie as `store` says (a volume of `size`, whose
// direction gives `plan`), into `out`, the float volume on the corrected
// grid (CorrectedSizeOf), a slab of about `slabBytes` stored bytes at a
// time. Throws std::runtime_error with the reason in words when the file
// holds fewer voxels than its header promises or its compressed stream is
// damaged.
void ReadVoxelSlabs(const VoxelStore& store, const std::string& path, const ImageFileInfo& info,
                    itk::IOComponentEnum component, const std::array<size_t, 3>& size, const OrientationPlan& plan,
                    float* out, std::uint64_t slabBytes = std::uint64_t(32) << 20);
