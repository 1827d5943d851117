#pragma once
// The flood-fill tool: gives a region of the label mask a new value. The
// connected fills grow the face-connected region of the seed's label (in the
// volume, in one slice, or through time); the global fills take every voxel
// of that label in the domain. Seeds outside the image and fills that would
// not change the seed's value do nothing. The fills work in the mask itself
// and keep no copy of it.

#include <itkImage.h>

class Floodfill {
public:
  using MaskType = itk::Image<unsigned char, 3>;
  using Mask4DType = itk::Image<unsigned char, 4>;
  using IndexType = MaskType::IndexType;
  using Index4DType = Mask4DType::IndexType;

  Floodfill();
  ~Floodfill();

  void FillVolume(MaskType::Pointer mask, IndexType seed, unsigned char value);
  // Restricted to the slice x, y or z = the seed's coordinate.
  void FillSliceX(MaskType::Pointer mask, IndexType seed, unsigned char value);
  void FillSliceY(MaskType::Pointer mask, IndexType seed, unsigned char value);
  void FillSliceZ(MaskType::Pointer mask, IndexType seed, unsigned char value);
  // Face-connected in four dimensions: a voxel joins the same voxel of the neighbouring time points.
  void FillTemporal(Mask4DType::Pointer& mask, Index4DType seed, unsigned char value);
  void FillGlobalVolume(MaskType::Pointer mask, IndexType seed, unsigned char value);
  void FillGlobalSliceX(MaskType::Pointer mask, IndexType seed, unsigned char value);
  void FillGlobalSliceY(MaskType::Pointer mask, IndexType seed, unsigned char value);
  void FillGlobalSliceZ(MaskType::Pointer mask, IndexType seed, unsigned char value);
  void FillGlobalTemporal(Mask4DType::Pointer mask, Index4DType seed, unsigned char value);

private:
  void FillSlice(MaskType::Pointer mask, IndexType seed, unsigned char value, unsigned axis);
  void FillGlobalSlice(MaskType::Pointer mask, IndexType seed, unsigned char value, unsigned axis);
};

// Puts time point t of `series` into `mask` in place, so that showing the
// frame of a temporal fill makes no new mask; false, with the mask untouched,
// when t is no time point of the series or the sizes differ.
bool CopyMaskFrame(const Floodfill::Mask4DType* series, long t, Floodfill::MaskType* mask);
