// Rigid alignment of a section with its neighbours and the recomposition of
// the section transforms from pair files, on the histology page and on the
// tiling page of the real main window. Each page reads only its own table,
// transforms and reference section. Every test puts both pages and the
// settings back as it found them.
#include "GuiHarness.h"

#include "HistologyPanel.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "Settings.h"
#include "TilingPanel.h"

#include <gtest/gtest.h>

#include <itkMersenneTwisterRandomVariateGenerator.h>
#include <itkTransformFactoryBase.h>
#include <itkTransformFileReader.h>
#include <itkTransformFileWriter.h>

#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Euler = itk::Euler2DTransform<double>;
using Stack = itk::Image<itk::RGBPixel<unsigned char>, 3>;

// Slice z of a 64 x 64 stack holds a dark blob with a bright spot beside it, centred at centres[z].
Stack::Pointer BlobStack(const std::vector<std::pair<double, double>>& centres)
{
  auto stack = Stack::New();
  Stack::SizeType size;
  size[0] = size[1] = 64;
  size[2] = centres.size();
  stack->SetRegions(size);
  stack->Allocate();
  for (unsigned z = 0; z < size[2]; ++z)
    for (unsigned y = 0; y < 64; ++y)
      for (unsigned x = 0; x < 64; ++x) {
        const double dx = x - centres[z].first, dy = y - centres[z].second;
        const double blob = std::exp(-(dx * dx / 60.0 + dy * dy / 30.0));
        const double spot = std::exp(-((dx - 5) * (dx - 5) + (dy + 3) * (dy + 3)) / 8.0);
        itk::RGBPixel<unsigned char> p;
        p.Fill(static_cast<unsigned char>(220.0 - 170.0 * blob + 30.0 * spot));
        stack->SetPixel({{x, y, z}}, p);
      }
  return stack;
}

Euler::Pointer MakeEuler(double cx, double cy, double angle, double tx, double ty)
{
  auto t = Euler::New();
  Euler::InputPointType c;
  c[0] = cx;
  c[1] = cy;
  t->SetCenter(c);
  t->SetAngle(angle);
  Euler::OutputVectorType v;
  v[0] = tx;
  v[1] = ty;
  t->SetTranslation(v);
  return t;
}

Euler::Pointer ReadEuler(const fs::path& file)
{
  itk::TransformFactoryBase::RegisterDefaultTransforms();
  auto reader = itk::TransformFileReaderTemplate<double>::New();
  reader->SetFileName(file.string());
  reader->Update();
  return dynamic_cast<Euler*>(reader->GetTransformList()->front().GetPointer());
}

void WriteEuler(const Euler* t, const fs::path& file)
{
  auto writer = itk::TransformFileWriterTemplate<double>::New();
  writer->SetInput(t);
  writer->SetFileName(file.string());
  writer->Update();
}

int Count(const wxString& text, const wxString& part)
{
  int n = 0;
  for (size_t at = text.find(part); at != wxString::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

class SectionAlignment : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    histology = f->histologyPanel;
    tiling = f->tilingPanel;
    ASSERT_NE(histology, nullptr);
    ASSERT_NE(tiling, nullptr);
    ASSERT_NE(histology->histologySettings, nullptr);
    folder = fs::temp_directory_path() / ("vexalo_section_alignment_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (wxTextCtrl* t : Texts())
      saved.push_back(t->GetValue());
    savedHistologyLevels = histology->rigidLevelsCombo->GetValue();
    savedTilingLevels = tiling->levelsCombo->GetValue();
    savedHistology = histology->sectionTransforms;
    savedHistologyCopies = histology->loadTimeTransforms;
    savedTiling = tiling->tileTransforms;
    savedTilingCopies = tiling->loadTimeTransforms;
    savedHistologyReference = histology->referenceTileIndex;
    savedTilingReference = tiling->referenceRow;
    for (MyGrid* grid : {histology->sectionGrid, tiling->sectionGrid})
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 9; ++c)
          savedCells.push_back(grid->GetCellValue(r, c));

    // Two levels with a little smoothing: a quick run on 64 x 64 sections.
    HisPanel* s = histology->histologySettings;
    s->rigidLevels->ChangeValue("2");
    s->rigidSmoothing->ChangeValue("2");
    s->rigidIterations->ChangeValue("200");
    s->learningRate->ChangeValue("1");
    s->minStepLength->ChangeValue("0.001");
    s->histogramBins->ChangeValue("30");
    histology->workFolderText->ChangeValue(folder.string());
    for (wxTextCtrl* v : {histology->vectorRedText, histology->vectorGreenText, histology->vectorBlueText,
                          tiling->vectorRedText, tiling->vectorGreenText, tiling->vectorBlueText})
      v->ChangeValue("1");
    f->outputPane->Clear();
  }

  void TearDown() override
  {
    const auto texts = Texts();
    for (size_t i = 0; i < texts.size(); ++i)
      texts[i]->ChangeValue(saved[i]);
    histology->rigidLevelsCombo->SetValue(savedHistologyLevels);
    tiling->levelsCombo->SetValue(savedTilingLevels);
    histology->sectionTransforms = savedHistology;
    histology->loadTimeTransforms = savedHistologyCopies;
    tiling->tileTransforms = savedTiling;
    tiling->loadTimeTransforms = savedTilingCopies;
    histology->referenceTileIndex = savedHistologyReference;
    tiling->referenceRow = savedTilingReference;
    size_t k = 0;
    for (MyGrid* grid : {histology->sectionGrid, tiling->sectionGrid})
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 9; ++c)
          grid->SetCellValue(r, c, savedCells[k++]);
    f->outputPane->Clear();
    fs::remove_all(folder);
  }

  std::vector<wxTextCtrl*> Texts() const
  {
    HisPanel* s = histology->histologySettings;
    return {histology->workFolderText, histology->vectorRedText,   histology->vectorGreenText,
            histology->vectorBlueText, tiling->vectorRedText,      tiling->vectorGreenText,
            tiling->vectorBlueText,    s->rigidLevels,             s->rigidSmoothing,
            s->rigidIterations,        s->learningRate,            s->minStepLength,
            s->histogramBins};
  }

  static std::vector<Euler::Pointer> Transforms(int count, double angle, double tx, double ty)
  {
    std::vector<Euler::Pointer> list;
    for (int k = 0; k < count; ++k)
      list.push_back(MakeEuler(32, 32, angle, tx, ty));
    return list;
  }

  MyFrame* f = nullptr;
  HistologyPanel* histology = nullptr;
  TilingPanel* tiling = nullptr;
  fs::path folder;
  std::vector<wxString> saved, savedCells;
  wxString savedHistologyLevels, savedTilingLevels;
  std::vector<Euler::Pointer> savedHistology, savedHistologyCopies, savedTiling, savedTilingCopies;
  int savedHistologyReference = 0, savedTilingReference = 0;
};

TEST_F(SectionAlignment, HistologyResetKeepsTheNeighbourFilesAndResetsTheTarget)
{
  // The target (slice 1) shows the blob moved by (3, -2) against both neighbours.
  auto stack = BlobStack({{30, 32}, {33, 30}, {30, 32}});
  histology->sectionTransforms = Transforms(3, 0.1, 5, 5);
  tiling->tileTransforms = Transforms(3, 0.2, 1, 1);
  histology->rigidLevelsCombo->SetValue("16");
  ASSERT_TRUE(histology->AlignHistologyImages(stack, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 0, 1));

  // The first neighbour's file holds the bare result, the next one's that result after the section transform.
  const auto first = ReadEuler(folder / "transformation0and1.tfm");
  const auto second = ReadEuler(folder / "transformation2and1.tfm");
  ASSERT_TRUE(first && second);
  EXPECT_NEAR(first->GetTranslation()[0], 3.0, 0.3);
  EXPECT_NEAR(first->GetTranslation()[1], -2.0, 0.3);
  Euler::InputPointType p;
  p[0] = 30;
  p[1] = 32;
  const auto viaSection = MakeEuler(32, 32, 0.1, 5, 5)->TransformPoint(first->TransformPoint(p));
  EXPECT_NEAR(second->TransformPoint(p)[0], viaSection[0], 0.3);
  EXPECT_NEAR(second->TransformPoint(p)[1], viaSection[1], 0.3);

  const Euler* target = histology->sectionTransforms[1];
  EXPECT_DOUBLE_EQ(target->GetAngle(), 0.0);
  EXPECT_DOUBLE_EQ(target->GetTranslation()[0], 0.0);
  EXPECT_DOUBLE_EQ(target->GetCenter()[0], 32.0);
  EXPECT_EQ(histology->sectionGrid->GetCellValue(1, 4), "0");
  EXPECT_EQ(histology->sectionGrid->GetCellValue(1, 2), "32");
  // The other page is not touched.
  EXPECT_DOUBLE_EQ(tiling->tileTransforms[1]->GetAngle(), 0.2);
  EXPECT_EQ(Count(f->outputPane->GetValue(), "Optimizer stop condition: "), 2);
}

TEST_F(SectionAlignment, TilingCombineCorrectsTheTargetByTheMeanResult)
{
  auto stack = BlobStack({{30, 32}, {33, 30}, {30, 32}});
  tiling->tileTransforms = Transforms(3, 0, 0, 0);
  tiling->loadTimeTransforms = Transforms(3, 0, 0, 0);
  histology->sectionTransforms = Transforms(3, 0.3, 0, 0);
  tiling->levelsCombo->SetValue("2");
  // The registrations draw their sample positions from the toolkit's shared
  // generator, which earlier tests have moved on: a fixed seed makes the run
  // the same whatever ran before.
  itk::Statistics::MersenneTwisterRandomVariateGenerator::GetInstance()->SetSeed(20261217);
  // Neighbour 16 is 0, neighbour 15 is 2, neighbour 14 would be 1 but "2" ends the list first.
  ASSERT_TRUE(tiling->AlignHistologyImagesAndGetTransform(stack, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                          1, 2, 0, 1));
  EXPECT_TRUE(fs::exists(folder / "transformation0and1.tfm"));
  EXPECT_TRUE(fs::exists(folder / "transformation2and1.tfm"));
  EXPECT_FALSE(fs::exists(folder / "transformation1and1.tfm"));
  // The target takes the mean of what the two registrations found, exactly,
  // and that lies near the true shift. The registrations draw their sample
  // positions afresh in every run, so the estimate scatters a little about it.
  const auto first = ReadEuler(folder / "transformation0and1.tfm");
  const auto second = ReadEuler(folder / "transformation2and1.tfm");
  const Euler* target = tiling->tileTransforms[1];
  for (unsigned k = 0; k < 3; ++k)
    EXPECT_NEAR(target->GetParameters()[k], (first->GetParameters()[k] + second->GetParameters()[k]) / 2, 1e-9) << k;
  EXPECT_NEAR(target->GetTranslation()[0], 3.0, 0.3);
  EXPECT_NEAR(target->GetTranslation()[1], -2.0, 0.3);
  EXPECT_NEAR(target->GetAngle(), 0.0, 0.03);
  // The copy entry holds the combined correction alone.
  EXPECT_NEAR(tiling->loadTimeTransforms[1]->GetTranslation()[0], target->GetTranslation()[0], 1e-9);
  double shownX = 0;
  ASSERT_TRUE(tiling->sectionGrid->GetCellValue(1, 5).ToCDouble(&shownX));
  EXPECT_NEAR(shownX, target->GetTranslation()[0], 1e-4);
  EXPECT_DOUBLE_EQ(histology->sectionTransforms[1]->GetAngle(), 0.3);
}

TEST_F(SectionAlignment, ANeighbourThatFailsLeavesNoFileOfAnEarlierRun)
{
  // Slice 2 is flat (the blob far outside), so its registration cannot run;
  // the file an earlier run left for it goes, and slice 0 alone decides.
  auto stack = BlobStack({{30, 32}, {33, 30}, {1000, 1000}});
  histology->sectionTransforms = Transforms(3, 0.1, 5, 5);
  histology->rigidLevelsCombo->SetValue("16");
  const auto stale = MakeEuler(32, 32, 0.7, 40, 40);
  WriteEuler(stale, folder / "transformation2and1.tfm");
  ASSERT_TRUE(histology->AlignHistologyImages(stack, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 0, 1))
      << f->outputPane->GetValue();
  EXPECT_FALSE(fs::exists(folder / "transformation2and1.tfm"));
  const auto first = ReadEuler(folder / "transformation0and1.tfm");
  ASSERT_TRUE(first);
  EXPECT_NEAR(first->GetTranslation()[0], 3.0, 0.3);
  EXPECT_NEAR(first->GetTranslation()[1], -2.0, 0.3);

  // Combined on the tiling page, the failed neighbour is left out of the
  // mean: the target takes what neighbour 0 found, exactly.
  fs::remove(folder / "transformation0and1.tfm");
  tiling->tileTransforms = Transforms(3, 0, 0, 0);
  tiling->loadTimeTransforms = Transforms(3, 0, 0, 0);
  tiling->levelsCombo->SetValue("2");
  ASSERT_TRUE(tiling->AlignHistologyImagesAndGetTransform(stack, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                          1, 2, 0, 1))
      << f->outputPane->GetValue();
  EXPECT_FALSE(fs::exists(folder / "transformation2and1.tfm"));
  const auto alone = ReadEuler(folder / "transformation0and1.tfm");
  ASSERT_TRUE(alone);
  const Euler* target = tiling->tileTransforms[1];
  for (unsigned k = 0; k < 3; ++k)
    EXPECT_NEAR(target->GetParameters()[k], alone->GetParameters()[k], 1e-9) << k;
  EXPECT_NEAR(target->GetTranslation()[0], 3.0, 0.3);
}

TEST_F(SectionAlignment, AFolderThatCannotTakeTheFilesIsRefusedBeforeAnyRegistration)
{
  auto stack = BlobStack({{30, 32}, {33, 30}, {30, 32}});
  histology->sectionTransforms = Transforms(3, 0.1, 5, 5);
  histology->rigidLevelsCombo->SetValue("16");
  histology->sectionGrid->SetCellValue(1, 4, "0.1");
  // The empty field (its default) would put the neighbour files at the filesystem root.
  for (const std::string& work : {(folder / "missing" / "deeper").string(), std::string()}) {
    f->outputPane->Clear();
    histology->workFolderText->ChangeValue(work);
    EXPECT_FALSE(
        histology->AlignHistologyImages(stack, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 0, 1));
    EXPECT_EQ(Count(f->outputPane->GetValue(), "Optimizer stop condition: "), 0) << work;
    EXPECT_NE(f->outputPane->GetValue().find("Choose an existing, writable work folder first"), wxString::npos);
    EXPECT_DOUBLE_EQ(histology->sectionTransforms[1]->GetAngle(), 0.1);
    EXPECT_EQ(histology->sectionGrid->GetCellValue(1, 4), "0.1");
  }
  EXPECT_FALSE(std::filesystem::exists("/transformation0and1.tfm"));
  EXPECT_FALSE(std::filesystem::exists("/transformation2and1.tfm"));

  // A neighbour outside the stack: refused before any registration.
  f->outputPane->Clear();
  histology->workFolderText->ChangeValue(folder.string());
  EXPECT_FALSE(
      histology->AlignHistologyImages(stack, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 7, 0, 1));
  EXPECT_EQ(Count(f->outputPane->GetValue(), "Optimizer stop condition: "), 0);
  EXPECT_DOUBLE_EQ(histology->sectionTransforms[1]->GetAngle(), 0.1);
}

TEST_F(SectionAlignment, TilingCompositionReadsItsFolderAndReference)
{
  auto stack = BlobStack({{30, 32}, {30, 32}, {30, 32}});
  tiling->tileTransforms = Transforms(3, 0, 0, 0);
  histology->sectionTransforms = Transforms(3, 0, 0, 0);
  tiling->sectionGrid->SetCellValue(1, 5, "9");
  // Section 1 is 2 to the right of section 0 and 4 to the right of section 2.
  WriteEuler(MakeEuler(32, 32, 0, 2, 0), folder / "transformationFixed0Moving1.tfm");
  WriteEuler(MakeEuler(32, 32, 0, 4, 0), folder / "transformationFixed2Moving1.tfm");
  WriteEuler(MakeEuler(32, 32, 0, 1, 0), folder / "transformationFixed1Moving2.tfm");

  tiling->referenceRow = 1;
  EXPECT_EQ(tiling->CalcTransformsReference(stack, 1), 0);
  const wxString log = f->outputPane->GetValue();
  for (const char* line : {"CalcTransformsReference\nsize 2\nfirst_value 0\nlast_value 1\nweight 0.5\n",
                           "resampling reference at 1\n", "transformationFixed0Moving1.tfm"})
    EXPECT_NE(log.find(line), wxString::npos) << line;
  EXPECT_NEAR(tiling->tileTransforms[1]->GetTranslation()[0], 3.0, 1e-9);
  EXPECT_EQ(tiling->sectionGrid->GetCellValue(1, 5), "9");
  EXPECT_DOUBLE_EQ(histology->sectionTransforms[1]->GetTranslation()[0], 0.0);

  f->outputPane->Clear();
  tiling->referenceRow = 0;
  tiling->tileTransforms = Transforms(3, 0, 0, 0);
  EXPECT_EQ(tiling->CalcTransformsReference(stack, 1), 0);
  EXPECT_NE(f->outputPane->GetValue().find("skipping reference"), wxString::npos);
  EXPECT_DOUBLE_EQ(tiling->tileTransforms[0]->GetTranslation()[0], 0.0);

  // Outward from reference 0, each section from the one below: 1 takes 2, then 2 takes 2 + 1.
  f->outputPane->Clear();
  EXPECT_EQ(tiling->CalcTransformsAll2(stack, 1), 0);
  EXPECT_NEAR(tiling->tileTransforms[1]->GetTranslation()[0], 2.0, 1e-9);
  EXPECT_NEAR(tiling->tileTransforms[2]->GetTranslation()[0], 3.0, 1e-9);
  EXPECT_NE(f->outputPane->GetValue().find("CalcTransformsAll\nsize 1\n"), wxString::npos);
}

}  // namespace
