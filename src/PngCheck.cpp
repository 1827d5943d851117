#include "PngCheck.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

// Wider or higher than any picture or scan slice this program reads.
constexpr png_uint_32 kMostPngSide = 1000000;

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
  // So would it for the text a compressed chunk inflates to, and for the
  // rows of a picture wider or higher than any scan.
  png_set_chunk_malloc_max(png, png_alloc_size_t(16) << 20);
  png_set_chunk_cache_max(png, 10000);
  png_set_user_limits(png, kMostPngSide, kMostPngSide);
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

// Why the chunks of a PNG file do not fit in it: one whose stated length
// runs past the file's end (a decoder makes room for a chunk as long as it
// claims before it reads it); empty when every chunk up to the end fits.
std::string ChunkPastTheEnd(std::FILE* file)
{
  if (std::fseek(file, 0, SEEK_END) != 0)
    return std::string();
  const long size = std::ftell(file);
  long at = 8;
  while (at + 12 <= size) {
    // The eight bytes of each chunk's head alone are read, not a buffer's worth.
    unsigned char head[8];
    if (::pread(::fileno(file), head, sizeof head, at) != static_cast<ssize_t>(sizeof head))
      return std::string();
    const unsigned long length = (unsigned long)head[0] << 24 | (unsigned long)head[1] << 16 |
                                 (unsigned long)head[2] << 8 | head[3];
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    if (length > static_cast<unsigned long>(size - at - 12)) {
      char text[160];
      std::snprintf(text, sizeof text, "a chunk claims %lu bytes where the file holds %ld after it", length,
                    size - at - 12);
      return text;
    }
    if (type == "IEND")
      break;
    at += 12 + static_cast<long>(length);
  }
  return std::string();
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
  const std::string pastTheEnd = ChunkPastTheEnd(file);
  if (!pastTheEnd.empty()) {
    std::fclose(file);
    error = "The PNG file is damaged (" + pastTheEnd + ").";
    return false;
  }
  std::rewind(file);
  PngFailure failure;
  const bool ok = DecodeAllRows(file, failure);
  std::fclose(file);
  if (!ok)
    error = "The PNG file is damaged (" + std::string(failure.message) + ").";
  return ok;
}
