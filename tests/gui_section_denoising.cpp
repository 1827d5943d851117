// Denoising from the two pages and on the main window's thread: each page
// reads its own table, transforms and pixel sizes and keeps its own field
// transform; the thread's result reaches the colour volume on the GUI thread.
#include "GuiHarness.h"
#include "SectionPageState.h"

#include "DeformableUpsampling.h"
#include "HistologyPanel.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PyramidBMP.h"
#include "SectionDenoising.h"
#include "TilingPanel.h"

#include <gtest/gtest.h>

#include <itkDisplacementFieldTransform.h>
#include <itkImageFileWriter.h>

#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Pixel = itk::RGBPixel<unsigned char>;
using Picture = itk::Image<Pixel, 2>;
constexpr unsigned kNx = 8, kNy = 4;

Pixel Grey(unsigned char v)
{
  Pixel p;
  p.Fill(v);
  return p;
}

Picture::Pointer Uniform(unsigned char v)
{
  auto picture = Picture::New();
  picture->SetRegions(Picture::SizeType{{kNx, kNy}});
  picture->Allocate();
  picture->FillBuffer(Grey(v));
  return picture;
}

MyFrame::RGBImageType::Pointer Stack(unsigned slices, unsigned char v)
{
  auto volume = MyFrame::RGBImageType::New();
  volume->SetRegions(MyFrame::RGBImageType::SizeType{{kNx, kNy, slices}});
  const double origin[3] = {0.5, 0.5, 0.0};
  volume->SetOrigin(origin);
  volume->Allocate();
  volume->FillBuffer(Grey(v));
  return volume;
}

void WriteZeroField(const std::string& path)
{
  using Field = itk::Image<itk::Vector<float, 2>, 2>;
  auto field = Field::New();
  field->SetRegions(Field::SizeType{{kNx, kNy}});
  field->Allocate();
  field->FillBuffer(itk::Vector<float, 2>(0.0f));
  auto writer = itk::ImageFileWriter<Field>::New();
  writer->SetFileName(path);
  writer->SetInput(field);
  writer->Update();
}

class SectionDenoising : public ::testing::Test {
protected:
  MyFrame* frame = nullptr;
  HistologyPanel* histology = nullptr;
  TilingPanel* tiling = nullptr;
  SectionPageState histologyState;
  wxString savedFolder, savedHistologySizeX, savedHistologySizeY, savedTilingSizeX, savedTilingSizeY;
  std::vector<std::array<wxString, 9>> savedTilingCells;
  std::vector<TileTransform::Pointer> savedTilingTransforms;
  fs::path dir = fs::temp_directory_path() / ("vexalo_gui_denoise_" + std::to_string(getpid()));

  void SetUp() override
  {
    frame = gui::Frame();
    histology = frame->histologyPanel;
    tiling = frame->tilingPanel;
    ASSERT_NE(histology, nullptr);
    ASSERT_NE(tiling, nullptr);
    histologyState.Save(histology);
    savedFolder = histology->workFolderText->GetValue();
    savedHistologySizeX = histology->inputPixelSizeXText->GetValue();
    savedHistologySizeY = histology->inputPixelSizeYText->GetValue();
    savedTilingSizeX = tiling->inputPixelSizeXText->GetValue();
    savedTilingSizeY = tiling->inputPixelSizeYText->GetValue();
    for (int r = 0; r < tiling->sectionGrid->GetNumberRows(); ++r) {
      std::array<wxString, 9> row;
      for (int c = 0; c < 9; ++c)
        row[static_cast<size_t>(c)] = tiling->sectionGrid->GetCellValue(r, c);
      savedTilingCells.push_back(row);
    }
    savedTilingTransforms = tiling->tileTransforms;
    fs::remove_all(dir);
    fs::create_directories(dir);
    histology->workFolderText->SetValue(wxString::FromUTF8(dir.string()));
    frame->outputPane->Clear();
  }

  void TearDown() override
  {
    if (histology == nullptr || tiling == nullptr)
      return;
    histologyState.Restore(histology);
    histology->workFolderText->SetValue(savedFolder);
    histology->inputPixelSizeXText->SetValue(savedHistologySizeX);
    histology->inputPixelSizeYText->SetValue(savedHistologySizeY);
    tiling->inputPixelSizeXText->SetValue(savedTilingSizeX);
    tiling->inputPixelSizeYText->SetValue(savedTilingSizeY);
    SetRows(tiling->sectionGrid, static_cast<int>(savedTilingCells.size()));
    for (size_t r = 0; r < savedTilingCells.size(); ++r)
      for (int c = 0; c < 9; ++c)
        tiling->sectionGrid->SetCellValue(static_cast<int>(r), c, savedTilingCells[r][static_cast<size_t>(c)]);
    tiling->tileTransforms = savedTilingTransforms;
    histology->fieldTransform = nullptr;
    tiling->fieldTransform = nullptr;
    fs::remove_all(dir);
  }

  static void SetRows(MyGrid* grid, int rows)
  {
    if (grid->GetNumberRows() > rows)
      grid->DeleteRows(rows, grid->GetNumberRows() - rows);
    if (grid->GetNumberRows() < rows)
      grid->AppendRows(rows - grid->GetNumberRows());
  }

  // Zero inverse fields and zero pair fields between all sections.
  void WriteFields(int count)
  {
    const std::string folder = dir.string();
    for (int i = 0; i < count; ++i) {
      WriteZeroField(InverseSectionFieldPath(folder, i));
      for (int k = 0; k < count; ++k)
        if (k != i)
          WriteZeroField(PairFieldPath(folder, i, k));
    }
  }

  // A table of `count` rows naming plain pictures of grey `v`; one identity
  // transform per row.
  template <typename Transform>
  void FillTable(MyGrid* grid, std::vector<typename Transform::Pointer>& transforms, int count,
                 const std::string& stem, unsigned char v)
  {
    SetRows(grid, count);
    transforms.clear();
    for (int k = 0; k < count; ++k) {
      const std::string file = (dir / (stem + std::to_string(k) + ".png")).string();
      auto writer = itk::ImageFileWriter<Picture>::New();
      writer->SetFileName(file);
      writer->SetInput(Uniform(v));
      writer->Update();
      grid->SetCellValue(k, 1, wxString::FromUTF8(file));
      transforms.push_back(Transform::New());
    }
  }
};

}  // namespace

TEST_F(SectionDenoising, EachPageDenoisesWithItsOwnStateOnly)
{
  WriteFields(5);
  // The histology table names dark pictures, the tiling table bright ones.
  FillTable<HistologyPanel::TransformType>(histology->sectionGrid, histology->sectionTransforms, 5, "h", 60);
  FillTable<TileTransform>(tiling->sectionGrid, tiling->tileTransforms, 5, "t", 200);
  for (wxTextCtrl* t : {histology->inputPixelSizeXText, histology->inputPixelSizeYText, tiling->inputPixelSizeXText,
                        tiling->inputPixelSizeYText})
    t->SetValue("1");

  const auto histologyField = SectionFieldTransform::New();
  histology->fieldTransform = histologyField;
  tiling->fieldTransform = nullptr;
  auto stack = Stack(5, 128);
  ASSERT_TRUE(tiling->DenoisingTwoPlaces(stack));
  // Four of the five candidates are the tiling page's pictures.
  EXPECT_EQ(stack->GetPixel({{3, 2, 0}})[0], 200);
  EXPECT_EQ(stack->GetPixel({{3, 2, 4}})[0], 200);
  EXPECT_TRUE(tiling->fieldTransform);
  EXPECT_EQ(histology->fieldTransform.GetPointer(), histologyField.GetPointer());
  const wxString pane = frame->outputPane->GetValue();
  EXPECT_NE(pane.Find("Denoising1"), wxNOT_FOUND);
  EXPECT_NE(pane.Find(wxString::FromUTF8("reading " + (dir / "t1.png").string())), wxNOT_FOUND);
  EXPECT_EQ(pane.Find("h1.png"), wxNOT_FOUND);

  const auto tilingField = SectionFieldTransform::New();
  tiling->fieldTransform = tilingField;
  // One step of the histology page's own: its table's dark pictures win.
  stack = Stack(5, 128);
  const auto copy = Stack(5, 128);
  ASSERT_TRUE(histology->Denoising2(stack, copy, 2, 1, 3, 0, 4));
  EXPECT_EQ(stack->GetPixel({{3, 2, 2}})[0], 60);
  EXPECT_EQ(stack->GetPixel({{3, 2, 1}})[0], 128);
  EXPECT_TRUE(histology->fieldTransform);
  EXPECT_NE(histology->fieldTransform.GetPointer(), histologyField.GetPointer());
  EXPECT_EQ(tiling->fieldTransform.GetPointer(), tilingField.GetPointer());

  // A pixel size the tiling page cannot use stops its run, not the other page's.
  tiling->inputPixelSizeXText->SetValue("abc");
  frame->outputPane->Clear();
  stack = Stack(5, 128);
  EXPECT_FALSE(tiling->DenoisingTwoPlaces(stack));
  EXPECT_NE(frame->outputPane->GetValue().Find("The input pixel size must be larger than 0"), wxNOT_FOUND);
  EXPECT_EQ(stack->GetPixel({{3, 2, 0}})[0], 128);
}

TEST_F(SectionDenoising, TheTilingOnePairAndThreePairPassesUseTheTilingTable)
{
  // Pyramid pictures: dark ones in the histology table, bright ones in the tiling table.
  WriteFields(9);
  for (int k = 0; k < 9; ++k)
    WriteZeroField(SectionFieldPath(dir.string(), k));
  auto pyramids = [&](MyGrid* grid, auto& transforms, const std::string& stem, unsigned char v) {
    SetRows(grid, 3);
    transforms.clear();
    for (int k = 0; k < 3; ++k) {
      const std::string file = (dir / (stem + std::to_string(k) + ".p.bmp")).string();
      ASSERT_TRUE(PyramidBMP().WriteBMP(file.c_str(), Uniform(v), 1.0f, 1.0f));
      grid->SetCellValue(k, 1, wxString::FromUTF8(file));
      transforms.push_back(std::decay_t<decltype(transforms.front())>::ObjectType::New());
    }
  };
  pyramids(histology->sectionGrid, histology->sectionTransforms, "h", 60);
  pyramids(tiling->sectionGrid, tiling->tileTransforms, "t", 200);
  const auto histologyField = SectionFieldTransform::New();
  histology->fieldTransform = histologyField;
  tiling->fieldTransform = nullptr;

  // The inner section's median of (128, 200, 200) is the tiling pictures' 200;
  // the first and last sections stay.
  auto stack = Stack(3, 128);
  ASSERT_TRUE(tiling->DenoisingOnePlace(stack));
  EXPECT_EQ(stack->GetPixel({{3, 2, 1}})[0], 200);
  EXPECT_EQ(stack->GetPixel({{3, 2, 0}})[0], 128);
  EXPECT_EQ(stack->GetPixel({{3, 2, 2}})[0], 128);
  EXPECT_TRUE(tiling->fieldTransform);
  EXPECT_EQ(histology->fieldTransform.GetPointer(), histologyField.GetPointer());
  const wxString pane = frame->outputPane->GetValue();
  EXPECT_NE(pane.Find(wxString::FromUTF8("reading " + (dir / "t0.p.bmp").string())), wxNOT_FOUND);
  EXPECT_EQ(pane.Find("h0.p.bmp"), wxNOT_FOUND);

  // Three pairs take their neighbours from the stack as it was: a bright
  // pixel in one section is outvoted by the six others, and every section
  // is denoised.
  auto nine = Stack(9, 90);
  nine->SetPixel({{2, 1, 4}}, Grey(250));
  nine->SetPixel({{5, 2, 0}}, Grey(10));
  ASSERT_TRUE(tiling->DenoisingThreePlaces(nine));
  EXPECT_EQ(nine->GetPixel({{2, 1, 4}})[0], 90);
  EXPECT_EQ(nine->GetPixel({{5, 2, 0}})[0], 90);
  EXPECT_EQ(histology->fieldTransform.GetPointer(), histologyField.GetPointer());
}

TEST_F(SectionDenoising, TheThreadsResultReachesTheColourVolumeAfterItFinishes)
{
  // Three pyramid sections of grey 90 and a stack whose slices are all 30:
  // each section's median of 30, 90 and 90 is 90.
  WriteFields(3);
  SetRows(histology->sectionGrid, 3);
  histology->sectionTransforms.clear();
  for (int k = 0; k < 3; ++k) {
    const std::string file = (dir / ("s" + std::to_string(k) + ".p.bmp")).string();
    PyramidBMP writer;
    ASSERT_TRUE(writer.WriteBMP(file.c_str(), Uniform(90), 1.0f, 1.0f));
    histology->sectionGrid->SetCellValue(k, 1, wxString::FromUTF8(file));
    histology->sectionTransforms.push_back(HistologyPanel::TransformType::New());
  }
  auto saved = frame->imageRGB;
  frame->imageRGB = Stack(3, 30);
  frame->BindWorkerThreadEvents();
  frame->pendingThreads = 0;

  ASSERT_TRUE(frame->StartDenoiseThread());
  EXPECT_FALSE(frame->StartDenoiseThread());  // one run at a time
  // The thread works on its own copy: even once it has ended, the colour
  // volume is not touched until its finished event is handled.
  for (int i = 0; i < 4000 && frame->denoiseThread->IsRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(frame->denoiseThread->IsRunning());
  EXPECT_EQ(frame->imageRGB->GetPixel({{3, 2, 1}})[0], 30);
  for (int i = 0; i < 400 && frame->denoiseThread; ++i)
    gui::Pump(25);
  ASSERT_FALSE(frame->denoiseThread);
  for (unsigned z = 0; z < 3; ++z)
    EXPECT_EQ(frame->imageRGB->GetPixel({{3, 2, z}})[0], 90) << "slice " << z;
  EXPECT_TRUE(histology->fieldTransform);
  EXPECT_EQ(frame->pendingThreads, 0);
  EXPECT_TRUE(histology->IsEnabled());
  const wxString pane = frame->outputPane->GetValue();
  EXPECT_NE(pane.Find("Thread Finished"), wxNOT_FOUND);
  EXPECT_NE(pane.Find("reading "), wxNOT_FOUND);

  // Without a work folder nothing starts.
  histology->workFolderText->SetValue("");
  EXPECT_FALSE(frame->StartDenoiseThread());
  EXPECT_NE(frame->outputPane->GetValue().Find("Choose an existing work folder first"), wxNOT_FOUND);
  frame->imageRGB = saved;
  gui::ClearImageSet();
}
