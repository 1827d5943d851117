#include "PngCheck.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct PngFailure {
  std::jmp_buf jump;
  char message[256] = {};
};

void OnPngError(png_structp png, png_const_charp message)
{
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message ? message : "unknown error");
  std::longjmp(failure->jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Decodes every row into one row buffer. Only plain C objects live across the
// jump, so leaving through the error handler skips no destructor; the row
// buffer is set after the jump point, so it is volatile for the handler's
// way back to see it.
bool DecodeAllRows(std::FILE* file, PngFailure& failure)
{
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
  if (!png) {
    std::snprintf(failure.message, sizeof failure.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  png_bytep volatile row = nullptr;
  if (!info || setjmp(failure.jump)) {
    std::free(row);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!failure.message[0])
      std::snprintf(failure.message, sizeof failure.message, "out of memory");
    return false;
  }
  // A chunk that claims more than this is damaged; the library would allocate
  // its whole claimed length before finding out that the file ends sooner.
  png_set_chunk_malloc_max(png, png_alloc_size_t(16) << 20);
  png_init_io(png, file);
  png_read_info(png, info);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  row = static_cast<png_bytep>(std::malloc(png_get_rowbytes(png, info) + 1));
  if (!row)
    png_error(png, "out of memory");
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y)
      png_read_row(png, row, nullptr);
  png_read_end(png, nullptr);
  std::free(row);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool PngFileDecodes(const std::string& path, std::string& error)
{
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file)
    return true;  // the reader reports what it cannot open
  unsigned char signature[8] = {};
  const bool png = std::fread(signature, 1, sizeof signature, file) == sizeof signature &&
                   png_sig_cmp(signature, 0, sizeof signature) == 0;
  if (!png) {
    std::fclose(file);
    return true;
  }
  std::rewind(file);
  PngFailure failure;
  const bool ok = DecodeAllRows(file, failure);
  std::fclose(file);
  if (!ok)
    error = "The PNG file is damaged (" + std::string(failure.message) + ").";
  return ok;
}
