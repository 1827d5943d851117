// The grey volumes of the volume-rendering presets made from a small section
// stack and its labels.
#include "VolumeRenderingPresets.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace volumepresets;

// Runs Convert on volumes of 5 x 5 x 5 voxels built in memory and checks a few marked voxels and
// the log text. The test allocates the grey volume and Convert fills it in place, so each one
// starts with a known value that shows whether it was written. Colours and labels are optional
// inputs passed as null when absent, and a false return stands for a refusal.
template <class Image>
typename Image::Pointer Volume(typename Image::PixelType value)
{
  auto image = Image::New();
  typename Image::RegionType region;
  region.SetSize(0, 5);
  region.SetSize(1, 5);
  region.SetSize(2, 5);
  image->SetRegions(region);
  image->Allocate();
  // Allocate leaves the voxels uninitialised, so without this fill the tests would compare against
  // random memory.
  image->FillBuffer(value);
  return image;
}

itk::RGBPixel<unsigned char> Rgb(int r, int g, int b)
{
  itk::RGBPixel<unsigned char> p;
  p.Set(static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b));
  return p;
}

}  // namespace

TEST(VolumeRenderingPresets, ColourVolumeHueCodeInFloatAndBytes)
{
  auto colour = Volume<ColourStack>(Rgb(255, 255, 255));
  colour->SetPixel({{1, 0, 0}}, Rgb(0, 0, 0));
  colour->SetPixel({{2, 0, 0}}, Rgb(255, 0, 0));
  colour->SetPixel({{3, 0, 0}}, Rgb(0, 0, 255));
  Request request{"Color volume", 1.0f, 0.1f, 0.9f, "HistologyPanel"};
  std::ostringstream out;
  auto floats = Volume<FloatGrey>(7.0f);
  ASSERT_TRUE(Convert(colour, floats.GetPointer(), nullptr, request, out));
  auto bytes = Volume<ByteGrey>(7);
  ASSERT_TRUE(Convert(colour, bytes.GetPointer(), nullptr, request, out));
  struct Case {
    long x;
    float hue;
    int byte;
  };
  // Blue lies at 240 of 360 degrees, hence 2/3, and red is coded as 1 rather than 0. White and
  // black have no hue, so they take codes outside 0 to 1, and their bytes 255 and 0 stay apart
  // from those of the hues.
  for (const Case& c : {Case{0, -1.0f, 255}, Case{1, 2.0f, 0}, Case{2, 1.0f, 253}, Case{3, 2.0f / 3.0f, 169}}) {
    EXPECT_NEAR(floats->GetPixel({{c.x, 0, 0}}), c.hue, 1e-6) << c.x;
    EXPECT_EQ(bytes->GetPixel({{c.x, 0, 0}}), c.byte) << c.x;
  }
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "HistologyPanel ConvertForVolumeRendering");
  std::ostringstream tiling;
  request.prefix = "TilingPanel";
  Convert(colour, floats.GetPointer(), nullptr, request, tiling);
  // Here the entire log is compared, while above only the first line is: with this prefix nothing
  // may follow the opening line.
  EXPECT_EQ(tiling.str(), "TilingPanel ConvertForVolumeRendering\n");
}

TEST(VolumeRenderingPresets, MarkersSmoothingAndRefusals)
{
  auto mask = Volume<MaskStack>(3);
  mask->SetPixel({{2, 2, 2}}, 6);
  std::ostringstream out;
  // Lacunae: the marker is set after smoothing, whatever sigma.
  auto grey = Volume<FloatGrey>(0.0f);
  ASSERT_TRUE(Convert(nullptr, grey.GetPointer(), mask, Request{"Lacunae", 2.0f, 0, 1, "HistologyPanel"}, out));
  EXPECT_FLOAT_EQ(grey->GetPixel({{2, 2, 2}}), 2000.0f);
  EXPECT_NEAR(grey->GetPixel({{0, 0, 0}}), 1000.0f, 1e-2);  // bone everywhere else, smoothed
  EXPECT_NE(out.str().find("ConvertForVolumeRendering done"), std::string::npos);

  // "Thickness" from grey ignores the labels; from colours it burns them in.
  grey->FillBuffer(10.0f);
  // Without colours the grey volume is both input and output. It holds 10 everywhere, and
  // smoothing a constant leaves it unchanged, so any label burnt in would stand out.
  ASSERT_TRUE(Convert(nullptr, grey.GetPointer(), mask, Request{"Thickness", 1.0f, 0, 1, "HistologyPanel"}, out));
  EXPECT_NEAR(grey->GetPixel({{2, 2, 2}}), 10.0f, 1e-3);
  auto colour = Volume<ColourStack>(Rgb(10, 10, 10));
  ASSERT_TRUE(Convert(colour, grey.GetPointer(), mask, Request{"Thickness", 1.0f, 0, 1, "HistologyPanel"}, out));
  EXPECT_NEAR(grey->GetPixel({{2, 2, 2}}), 1000.0f, 1e-2);

  // Labels as bytes; no "done" after the label copy.
  auto bytes = Volume<ByteGrey>(0);
  // A fresh stream, because the whole text is compared below and out already holds earlier
  // messages.
  std::ostringstream copy;
  ASSERT_TRUE(Convert(nullptr, bytes.GetPointer(), mask, Request{"Mask", 1.0f, 0, 1, "HistologyPanel"}, copy));
  // The lone 6 among 3s must survive exactly; smoothing would pull it to a value between them that
  // is not its label.
  EXPECT_EQ(bytes->GetPixel({{2, 2, 2}}), 6);
  EXPECT_EQ(copy.str(), "HistologyPanel ConvertForVolumeRenderingGrayscaleChar Mask\n");

  // Presets that read labels refuse a missing mask and leave the grey volume.
  grey->FillBuffer(5.0f);
  EXPECT_FALSE(Convert(colour, grey.GetPointer(), nullptr, Request{"Bone surface", 1.0f, 0, 1, "HistologyPanel"}, out));
  EXPECT_FALSE(Convert(nullptr, grey.GetPointer(), nullptr, Request{"Osteoid", 1.0f, 0, 1, "HistologyPanel"}, out));
  // One check covers both refusals: the mask has to be tested before the first voxel is written,
  // or the 5 would be gone.
  EXPECT_FLOAT_EQ(grey->GetPixel({{2, 2, 2}}), 5.0f);
}
