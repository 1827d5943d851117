#pragma once
// The program's multi-resolution picture file: an uncompressed 24-bit BMP
// whose pixel data is followed by ever halved copies of the picture (no
// headers of their own), so a reader can seek to the level and rectangle it
// needs. The two resolution fields hold the pixel size times 10000, not
// pixels per metre.
//
// Every call opens, reads or writes and closes its own file and touches no
// process-wide state, so worker threads may read concurrently.

#include <cstdint>
#include <itkImage.h>
#include <itkRGBPixel.h>

class wxRichTextCtrl;

class PyramidBMP {
 public:
  using Picture = itk::Image<itk::RGBPixel<unsigned char>, 2u>;

  PyramidBMP() = default;

  // Nothing is written to it; kept so the creator can hand the pane over.
  wxRichTextCtrl* outputPane = nullptr;

  // Each operation returns false, leaving its outputs as they were, when the
  // file cannot be opened or written, is not a 24-bit pyramid file of a
  // length its header promises, or when no level qualifies for the request.
  bool WriteBMP(const char* path, Picture::Pointer picture, float pixelSizeX, float pixelSizeY);
  bool ReadBMP(const char* path, Picture::Pointer picture);
  bool ReadHeader(const char* path, float requestX, float requestY, float& pixelSizeX,
                  float& pixelSizeY, int& width, int& height);
  bool ReadBMP(const char* path, Picture::Pointer picture, float requestX, float requestY, float x,
               float y, float width, float height);
  bool ReadBMP(const char* path, Picture::Pointer picture, float requestX, float requestY);
};

// Pure helpers of the format, shared with the tests.
namespace pyramid_bmp {
// Zero bytes after each row of `width` pixels.
inline int RowPadding(int64_t width) { return static_cast<int>((4 - (3 * width) % 4) % 4); }
inline int64_t RowStride(int64_t width) { return 3 * width + RowPadding(width); }
// Stored resolution field for a pixel size: product in single precision,
// truncated toward zero.
int32_t StoredPixelSize(float pixelSize);
// Length of a whole file with these level-0 dimensions.
int64_t FileLength(int64_t width, int64_t height);

struct Level {
  int index = -1;  // -1: no level qualifies
  int64_t offset = 0;
  int width = 0;
  int height = 0;
  float pixelSizeX = 0.0f;
  float pixelSizeY = 0.0f;
};
// The first level whose doubled pixel size exceeds the request on both axes;
// levels below 2 x 2 are never chosen.
Level ChooseLevel(int width, int height, float pixelSizeX, float pixelSizeY, float requestX,
                  float requestY);

struct Part {
  int firstColumn = 0;
  int firstRow = 0;
  int columns = 0;
  int rows = 0;
};
// Columns and rows of a level covering the rectangle (x, y, w, h), in the
// level's geometry (rows follow the stored rows).
Part PartOfLevel(const Level& level, float x, float y, float width, float height);
}  // namespace pyramid_bmp
