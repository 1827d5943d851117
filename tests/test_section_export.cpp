// The work-folder files of a section stack.

#include "IOFactories.h"
#include "SectionExport.h"

#include <itkImageFileReader.h>
#include <itkTransformFactoryBase.h>
#include <itkTransformFileReader.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Euler = itk::Euler2DTransform<double>;

// A small stack whose values name their own place, so a file holding the wrong section, row or
// column shows up when it is read back. It is 4 x 3 pixels with three sections, and the colour
// volume, mask and transform list all have three entries because the export pairs them by section
// number.
struct Stack {
  SectionColourVolume::Pointer colour = SectionColourVolume::New();
  SectionMaskVolume::Pointer mask = SectionMaskVolume::New();
  std::vector<Euler::Pointer> transforms;

  Stack()
  {
    SectionColourVolume::SizeType size;
    size[0] = 4;
    size[1] = 3;
    size[2] = 3;
    SectionColourVolume::SpacingType spacing;
    spacing.Fill(8.0);
    // The two volumes have different pixel types and share only the ImageBase parent, hence the
    // casts. Regions must be set before Allocate, which sizes the buffer from them.
    for (auto* image : {static_cast<itk::ImageBase<3>*>(colour), static_cast<itk::ImageBase<3>*>(mask)}) {
      image->SetRegions(size);
      image->SetSpacing(spacing);
    }
    colour->Allocate();
    mask->Allocate();
    for (itk::IndexValueType z = 0; z < 3; ++z)
      for (itk::IndexValueType y = 0; y < 3; ++y)
        for (itk::IndexValueType x = 0; x < 4; ++x) {
          itk::RGBPixel<unsigned char> p;
          // Red holds column and row in one number, x + 10 * y, and green holds the section. Pixel
          // (3, 2) of section 2 is therefore (23, 2, 200).
          p[0] = static_cast<unsigned char>(x + 10 * y);
          p[1] = static_cast<unsigned char>(z);
          p[2] = 200;
          colour->SetPixel({{x, y, z}}, p);
          mask->SetPixel({{x, y, z}}, static_cast<unsigned char>((x + y + z) % 2));
        }
    // Sections 0 and 2 keep the identity. Only section 1 gets a centre, angle and translation, so
    // a transform written under the wrong number would be noticed.
    for (int k = 0; k < 3; ++k)
      transforms.push_back(Euler::New());
    Euler::InputPointType c;
    c[0] = 400;
    c[1] = 300;
    transforms[1]->SetCenter(c);
    transforms[1]->SetAngle(0.1);
    Euler::OutputVectorType t;
    t[0] = 5;
    t[1] = -3;
    transforms[1]->SetTranslation(t);
  }
};

TEST(SectionExport, ThreeFilesPerSectionInOrder)
{
  // The process number keeps test programs that run at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("vexalo_export_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  Stack stack;
  std::ostringstream out;
  const std::string folder = dir.string() + "/";
  ASSERT_TRUE(WriteSectionFiles(folder, stack.colour, stack.mask, stack.transforms, out));
  // The log fixes the order of work: image, transform and mask of one section, then the next
  // section, numbered from 0 without padding.
  std::ostringstream expected;
  for (int n = 0; n < 3; ++n)
    expected << "writing image " << folder << n << ".vtk\n"
             << "writing transform " << folder << n << ".tfm\n"
             << "writing mask " << folder << n << ".mha\n";
  EXPECT_EQ(out.str(), expected.str());

  // ITK readers find a file format through registered factories, so this comes before the first
  // Update.
  RegisterImageAndTransformIOFactories();
  auto reader = itk::ImageFileReader<itk::Image<itk::RGBPixel<unsigned char>, 2>>::New();
  reader->SetFileName(folder + "2.vtk");
  reader->Update();
  auto slice = reader->GetOutput();
  EXPECT_NEAR(slice->GetSpacing()[0], 8.0, 1e-9);
  EXPECT_NEAR(slice->GetOrigin()[0], 0.0, 1e-9);
  EXPECT_EQ(slice->GetLargestPossibleRegion().GetSize()[0], 4u);
  EXPECT_EQ(slice->GetPixel({{3, 2}})[0], 23);
  EXPECT_EQ(slice->GetPixel({{3, 2}})[1], 2);

  auto maskReader = itk::ImageFileReader<itk::Image<unsigned char, 2>>::New();
  maskReader->SetFileName(folder + "1.mha");
  maskReader->Update();
  // The mask is a checkerboard that flips from section to section. In section 1 pixel (0, 0) is (0
  // + 0 + 1) % 2 = 1 and its right neighbour is 0, while sections 0 and 2 have the opposite.
  EXPECT_EQ(maskReader->GetOutput()->GetPixel({{0, 0}}), 1);
  EXPECT_EQ(maskReader->GetOutput()->GetPixel({{1, 0}}), 0);

  // The transform reader builds its object from the class name stored in the file, which works
  // only for registered classes.
  itk::TransformFactoryBase::RegisterDefaultTransforms();
  auto tr = itk::TransformFileReaderTemplate<double>::New();
  tr->SetFileName(folder + "1.tfm");
  tr->Update();
  const auto t = tr->GetTransformList()->front();
  EXPECT_STREQ(t->GetNameOfClass(), "Euler2DTransform");
  // Euler2DTransform orders its parameters as angle, x shift, y shift, and keeps the centre apart
  // in the fixed parameters.
  EXPECT_NEAR(t->GetParameters()[0], 0.1, 1e-12);
  EXPECT_NEAR(t->GetParameters()[1], 5, 1e-12);
  EXPECT_NEAR(t->GetParameters()[2], -3, 1e-12);
  EXPECT_NEAR(t->GetFixedParameters()[0], 400, 1e-12);
  EXPECT_NEAR(t->GetFixedParameters()[1], 300, 1e-12);
  fs::remove_all(dir);
}

TEST(SectionExport, AFolderThatCannotTakeTheFilesIsRefusedBeforeAnyFile)
{
  // An empty text would otherwise put the files at the filesystem root.
  Stack stack;
  for (const std::string folder : {std::string(), std::string("/nonexistent_vexalo_folder/")}) {
    std::ostringstream out;
    EXPECT_FALSE(WriteSectionFiles(folder, stack.colour, stack.mask, stack.transforms, out)) << folder;
    EXPECT_FALSE(WriteGreySectionFiles(folder, stack.colour, stack.mask, stack.transforms, {1.0, 1.0, 1.0}, out));
    // No log line at all shows that the folder is checked before the first "writing" line goes
    // out.
    EXPECT_EQ(out.str(), "") << folder;
  }
  EXPECT_FALSE(fs::exists("/0.vtk"));
  EXPECT_FALSE(fs::exists("/nonexistent_vexalo_folder"));
}

TEST(SectionExport, AFailedWriteStopsAtTheFirstFile)
{
  const fs::path dir = fs::temp_directory_path() / ("vexalo_export_stop_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // The work folder itself exists, so the folder check passes and the failure comes from the first
  // write.
  fs::create_directories(dir / "0.vtk");  // a folder where the picture should go
  Stack stack;
  std::ostringstream out;
  const std::string folder = dir.string();  // no final "/": one is added
  EXPECT_FALSE(WriteSectionFiles(folder, stack.colour, stack.mask, stack.transforms, out));
  // The line goes out before its file is written, so the last line of the log names the file that
  // failed.
  EXPECT_EQ(out.str(), "writing image " + folder + "/0.vtk\n");
  EXPECT_FALSE(fs::exists(dir / "0.tfm"));
  EXPECT_FALSE(fs::exists(dir / "1.vtk"));
  fs::remove_all(dir);
}

}  // namespace
