// Pyramid BMP section files: the header read and every read form.
#include "FuzzInput.h"
#include "PyramidBMP.h"

// One reader takes the header and then three reads of the same file, which run whatever ReadHeader
// made of it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string path = FuzzFile("section.p.bmp", data, size);
  PyramidBMP reader;
  float px = 0, py = 0;
  int width = 0, height = 0;
  reader.ReadHeader(path.c_str(), 1.0f, 1.0f, px, py, width, height);
  PyramidBMP::Picture::Pointer picture = PyramidBMP::Picture::New();
  reader.ReadBMP(path.c_str(), picture);
  // A new picture for each read, so that nothing left by the one before carries over.
  picture = PyramidBMP::Picture::New();
  reader.ReadBMP(path.c_str(), picture, 4.0f, 4.0f);
  picture = PyramidBMP::Picture::New();
  reader.ReadBMP(path.c_str(), picture, 2.0f, 2.0f, 1.0f, 1.0f, 16.0f, 16.0f);
  return 0;
}
