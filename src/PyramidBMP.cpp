#include "PyramidBMP.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace pyramid_bmp {

int32_t StoredPixelSize(float pixelSize) {
  const float product = pixelSize * 10000.0f;
  return static_cast<int32_t>(product);
}

int64_t FileLength(int64_t width, int64_t height) {
  // Sizes from a damaged header can make the sum overflow; no file is that long.
  const double whole = 54.0 + 2.0 * double(RowStride(width)) * double(height);
  if (whole >= 9.0e18) return INT64_MAX;
  int64_t length = 54 + RowStride(width) * height;
  while (width >= 2 && height >= 2) {
    width /= 2;
    height /= 2;
    length += RowStride(width) * height;
  }
  return length;
}

Level ChooseLevel(int width, int height, float pixelSizeX, float pixelSizeY, float requestX,
                  float requestY) {
  Level level;
  int64_t w = width, h = height, offset = 54;
  float px = pixelSizeX, py = pixelSizeY;
  // A pixel size of 0 or less can never qualify and would divide by zero in
  // the rectangle read.
  if (!(px > 0.0f) || !(py > 0.0f)) return level;
  for (int k = 0; w >= 2 && h >= 2; ++k) {
    if (2.0f * px > requestX && 2.0f * py > requestY) {
      level.index = k;
      level.offset = offset;
      level.width = static_cast<int>(w);
      level.height = static_cast<int>(h);
      level.pixelSizeX = px;
      level.pixelSizeY = py;
      return level;
    }
    offset += RowStride(w) * h;
    w /= 2;
    h /= 2;
    px = 2.0f * px;
    py = 2.0f * py;
  }
  return level;
}

Part PartOfLevel(const Level& level, float x, float y, float width, float height) {
  const float px = level.pixelSizeX, py = level.pixelSizeY;
  const float w = static_cast<float>(level.width), h = static_cast<float>(level.height);
  auto clampCount = [](float value, int limit) {
    if (!(value > 0.0f)) return 0;  // negative or NaN
    if (value >= static_cast<float>(limit)) return limit;
    return static_cast<int>(value);
  };
  const int c0 = clampCount(std::floor(x / px), level.width);
  const int r0 = clampCount(std::floor(y / py), level.height);
  const int right = clampCount(std::trunc((w * px - x - width) / px), level.width);
  const int far = clampCount(std::trunc((h * py - y - height) / py), level.height);
  Part part;
  part.firstColumn = c0;
  part.firstRow = r0;
  part.columns = std::max(0, level.width - c0 - right);
  part.rows = std::max(0, level.height - r0 - far);
  return part;
}

}  // namespace pyramid_bmp

namespace {

using namespace pyramid_bmp;

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

void PutU16(unsigned char* p, uint32_t v) {
  p[0] = v & 0xff;
  p[1] = (v >> 8) & 0xff;
}
void PutU32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xff;
}
uint32_t GetU32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t GetU16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

struct Header {
  int width = 0;
  int height = 0;
  float pixelSizeX = 0.0f;
  float pixelSizeY = 0.0f;
};

// Opens the file and reads its header; refuses files that are not 24-bit
// uncompressed bottom-up BMPs, or that are shorter than the sizes in the
// header require (`levelsToo`: all levels, otherwise level 0).
File OpenPyramid(const char* path, Header& header, bool levelsToo) {
  if (!path) return nullptr;
  File file(std::fopen(path, "rb"));
  if (!file) return nullptr;
  unsigned char raw[54];
  if (std::fread(raw, 1, 54, file.get()) != 54) return nullptr;
  if (raw[0] != 'B' || raw[1] != 'M' || GetU16(raw + 28) != 24 || GetU32(raw + 30) != 0)
    return nullptr;
  const int32_t w = static_cast<int32_t>(GetU32(raw + 18));
  const int32_t h = static_cast<int32_t>(GetU32(raw + 22));
  if (w <= 0 || h <= 0) return nullptr;  // a picture of no pixels holds nothing to show
  // No file holds a picture whose size does not even fit the arithmetic.
  if (double(RowStride(w)) * double(h) >= 9.0e18) return nullptr;
  if (fseeko(file.get(), 0, SEEK_END) != 0) return nullptr;
  const int64_t length = ftello(file.get());
  const int64_t needed = levelsToo ? FileLength(w, h) : 54 + RowStride(w) * int64_t(h);
  if (length < needed) return nullptr;
  if (fseeko(file.get(), 54, SEEK_SET) != 0) return nullptr;
  header.width = w;
  header.height = h;
  header.pixelSizeX = static_cast<float>(static_cast<int32_t>(GetU32(raw + 38)) / 10000.0);
  header.pixelSizeY = static_cast<float>(static_cast<int32_t>(GetU32(raw + 42)) / 10000.0);
  // A picture needs a positive pixel size; the toolkit refuses any other spacing.
  if (!(header.pixelSizeX > 0.0f) || !(header.pixelSizeY > 0.0f)) return nullptr;
  return file;
}

void SetUp(PyramidBMP::Picture* picture, int nx, int ny, float px, float py, float ox, float oy) {
  PyramidBMP::Picture::RegionType region;
  region.SetIndex({{0, 0}});
  region.SetSize({{static_cast<itk::SizeValueType>(nx), static_cast<itk::SizeValueType>(ny)}});
  picture->SetRegions(region);
  const double spacing[2] = {px, py};
  const double origin[2] = {ox, oy};
  picture->SetSpacing(spacing);
  picture->SetOrigin(origin);
  picture->Allocate();
  itk::RGBPixel<unsigned char> black;
  black.Fill(0);
  picture->FillBuffer(black);
}

// Reads `rows` rows of `columns` pixels starting at the current position plus
// `firstColumn`, each row `stride` bytes apart, into the picture (B, G, R on
// disk; R, G, B in memory).
bool ReadRows(FILE* file, PyramidBMP::Picture* picture, int firstColumn, int columns, int rows,
              int64_t stride) {
  std::vector<unsigned char> row(3 * static_cast<size_t>(columns));
  auto* out = picture->GetBufferPointer();
  const int64_t skipAfter = stride - 3 * int64_t(firstColumn) - 3 * int64_t(columns);
  for (int r = 0; r < rows; ++r) {
    if (firstColumn > 0 && fseeko(file, 3 * int64_t(firstColumn), SEEK_CUR) != 0) return false;
    if (columns > 0 && std::fread(row.data(), 1, row.size(), file) != row.size()) return false;
    for (int c = 0; c < columns; ++c) {
      auto& p = out[static_cast<size_t>(r) * columns + c];
      p[0] = row[3 * c + 2];
      p[1] = row[3 * c + 1];
      p[2] = row[3 * c];
    }
    if (r + 1 < rows && skipAfter > 0 && fseeko(file, skipAfter, SEEK_CUR) != 0) return false;
  }
  return true;
}

}  // namespace

bool PyramidBMP::WriteBMP(const char* path, Picture::Pointer picture, float pixelSizeX,
                          float pixelSizeY) {
  if (!path || !picture) return false;
  const auto region = picture->GetLargestPossibleRegion();
  const int64_t w = region.GetSize(0), h = region.GetSize(1);
  if (w > INT32_MAX || h > INT32_MAX) return false;

  // Level 0 packed without padding, stored rows bottom-up: the picture's last
  // row comes first.
  std::vector<unsigned char> level(static_cast<size_t>(3 * w * h));
  for (int64_t r = 0; r < h; ++r) {
    for (int64_t c = 0; c < w; ++c) {
      Picture::IndexType index = region.GetIndex();
      index[0] += c;
      index[1] += h - 1 - r;
      const auto& p = picture->GetPixel(index);
      unsigned char* q = &level[static_cast<size_t>(3 * (r * w + c))];
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
    }
  }

  unsigned char header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  PutU32(header + 2, static_cast<uint32_t>(54 + 3 * w * h));
  PutU32(header + 10, 54);
  PutU32(header + 14, 40);
  PutU32(header + 18, static_cast<uint32_t>(w));
  PutU32(header + 22, static_cast<uint32_t>(h));
  PutU16(header + 26, 1);
  PutU16(header + 28, 24);
  PutU32(header + 38, static_cast<uint32_t>(StoredPixelSize(pixelSizeX)));
  PutU32(header + 42, static_cast<uint32_t>(StoredPixelSize(pixelSizeY)));

  File file(std::fopen(path, "wb"));
  if (!file) return false;
  bool ok = std::fwrite(header, 1, 54, file.get()) == 54;
  const unsigned char zeros[3] = {0, 0, 0};
  auto writeLevel = [&](const std::vector<unsigned char>& data, int64_t lw, int64_t lh) {
    const int pad = RowPadding(lw);
    for (int64_t r = 0; r < lh && ok; ++r) {
      ok = std::fwrite(&data[static_cast<size_t>(3 * lw * r)], 1, static_cast<size_t>(3 * lw),
                       file.get()) == static_cast<size_t>(3 * lw);
      if (ok && pad) ok = std::fwrite(zeros, 1, pad, file.get()) == static_cast<size_t>(pad);
    }
  };
  writeLevel(level, w, h);
  int64_t lw = w, lh = h;
  while (ok && lw >= 2 && lh >= 2) {
    const int64_t nw = lw / 2, nh = lh / 2;
    std::vector<unsigned char> next(static_cast<size_t>(3 * nw * nh));
    for (int64_t y = 0; y < nh; ++y)
      for (int64_t x = 0; x < nw; ++x)
        for (int b = 0; b < 3; ++b) {
          auto at = [&](int64_t cx, int64_t cy) {
            return unsigned(level[static_cast<size_t>(3 * (cy * lw + cx) + b)]);
          };
          next[static_cast<size_t>(3 * (y * nw + x) + b)] = static_cast<unsigned char>(
              (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
               at(2 * x + 1, 2 * y + 1)) >> 2);
        }
    level.swap(next);
    lw = nw;
    lh = nh;
    writeLevel(level, lw, lh);
  }
  const bool closed = std::fclose(file.release()) == 0;
  return ok && closed;
}

bool PyramidBMP::ReadBMP(const char* path, Picture::Pointer picture) {
  if (!picture) return false;
  Header header;
  File file = OpenPyramid(path, header, false);
  if (!file) return false;
  const int64_t stride = RowStride(header.width);
  std::vector<unsigned char> data(static_cast<size_t>(stride * header.height));
  if (!data.empty() && std::fread(data.data(), 1, data.size(), file.get()) != data.size())
    return false;
  file.reset();
  SetUp(picture.GetPointer(), header.width, header.height, header.pixelSizeX, header.pixelSizeY,
        0.0f, 0.0f);
  auto* out = picture->GetBufferPointer();
  for (int64_t r = 0; r < header.height; ++r)
    for (int64_t c = 0; c < header.width; ++c) {
      const unsigned char* q = &data[static_cast<size_t>(r * stride + 3 * c)];
      auto& p = out[static_cast<size_t>(r * header.width + c)];
      p[0] = q[2];
      p[1] = q[1];
      p[2] = q[0];
    }
  return true;
}

bool PyramidBMP::ReadHeader(const char* path, float requestX, float requestY, float& pixelSizeX,
                            float& pixelSizeY, int& width, int& height) {
  Header header;
  File file = OpenPyramid(path, header, true);
  if (!file) return false;
  const Level level = ChooseLevel(header.width, header.height, header.pixelSizeX,
                                  header.pixelSizeY, requestX, requestY);
  if (level.index < 0) return false;
  pixelSizeX = level.pixelSizeX;
  pixelSizeY = level.pixelSizeY;
  width = level.width;
  height = level.height;
  return true;
}

namespace {

// The part `partOf` picks of the level that the requested pixel size chooses,
// placed at its pixel centres in the level's geometry.
template <typename PartOf>
bool ReadLevelPart(const char* path, PyramidBMP::Picture* picture, float requestX, float requestY,
                   PartOf partOf) {
  Header header;
  File file = OpenPyramid(path, header, true);
  if (!file) return false;
  const Level level = ChooseLevel(header.width, header.height, header.pixelSizeX,
                                  header.pixelSizeY, requestX, requestY);
  if (level.index < 0) return false;
  const Part part = partOf(level);
  const int64_t stride = RowStride(level.width);
  if (fseeko(file.get(), level.offset + stride * part.firstRow, SEEK_SET) != 0) return false;
  const float px = level.pixelSizeX, py = level.pixelSizeY;
  SetUp(picture, part.columns, part.rows, px, py,
        static_cast<float>(part.firstColumn) * px + 0.5f * px,
        static_cast<float>(part.firstRow) * py + 0.5f * py);
  return ReadRows(file.get(), picture, part.firstColumn, part.columns, part.rows, stride);
}

}  // namespace

bool PyramidBMP::ReadBMP(const char* path, Picture::Pointer picture, float requestX,
                         float requestY, float x, float y, float width, float height) {
  if (!picture) return false;
  return ReadLevelPart(path, picture.GetPointer(), requestX, requestY, [&](const Level& level) {
    return PartOfLevel(level, x, y, width, height);
  });
}

bool PyramidBMP::ReadBMP(const char* path, Picture::Pointer picture, float requestX,
                         float requestY) {
  if (!picture) return false;
  return ReadLevelPart(path, picture.GetPointer(), requestX, requestY, [](const Level& level) {
    Part whole;
    whole.columns = level.width;
    whole.rows = level.height;
    return whole;
  });
}
