// The tiling page's table, luminance, colour, seed and label members called
// as members of the page: each must use the tiling page's own table, tiles,
// transforms, corrections, seeds, maps and output pane, never the histology
// page's, which every test fills with other state. Expected values come from
// the arithmetic written out in the tests.
#include "GuiHarness.h"
#include "SectionPageState.h"

#include "ColourSeeds.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "Settings.h"
#include "TilingPanel.h"

#include <armadillo>
#include <gtest/gtest.h>

#include <itkImageFileWriter.h>
#include <itkImageRegionConstIterator.h>

#include <wx/grid.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Rgb = itk::RGBPixel<unsigned char>;
using Grey2D = itk::Image<float, 2>;
using Bytes2D = itk::Image<unsigned char, 2>;

Rgb Colour(int r, int g, int b)
{
  Rgb p;
  p.Set(static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b));
  return p;
}

MosaicVolume::Pointer ColourStack(unsigned w, unsigned h, unsigned d, const Rgb& fill)
{
  auto stack = MosaicVolume::New();
  stack->SetRegions(MosaicVolume::SizeType{{w, h, d}});
  stack->Allocate();
  stack->FillBuffer(fill);
  return stack;
}

MosaicMask::Pointer MaskLike(const MosaicVolume* stack, unsigned char fill)
{
  auto mask = MosaicMask::New();
  mask->SetRegions(stack->GetLargestPossibleRegion());
  mask->Allocate();
  mask->FillBuffer(fill);
  return mask;
}

ColourPicture2D::Pointer Picture2D(unsigned w, unsigned h, const Rgb& fill)
{
  auto picture = ColourPicture2D::New();
  picture->SetRegions(ColourPicture2D::SizeType{{w, h}});
  picture->Allocate();
  picture->FillBuffer(fill);
  return picture;
}

TileTransform::Pointer Shifted(double tx, double ty)
{
  auto t = TileTransform::New();
  TileTransform::OutputVectorType v;
  v[0] = tx;
  v[1] = ty;
  t->SetTranslation(v);
  return t;
}

class TilingMembers : public ::testing::Test {
protected:
  TilingPanel* page = nullptr;
  HistologyPanel* histology = nullptr;
  SectionPageState histologyState;
  SectionPageState tilingState;
  // The tiling page prints into a pane of its own here, so that a member that
  // printed through the histology page's link would be seen in the main pane.
  wxRichTextCtrl* tilingPane = nullptr;
  wxRichTextCtrl* savedTilingLog = nullptr;
  std::vector<ColourPicture2D::Pointer> savedHistologyTiles;
  ColourSeeds savedHistologySeeds;
  std::array<unsigned char, 256> savedHistologyMap{};
  float savedHistologyLightness[2] = {};

  void SetUp() override
  {
    page = gui::Frame()->tilingPanel;
    histology = gui::Frame()->histologyPanel;
    ASSERT_NE(page, nullptr);
    ASSERT_NE(histology, nullptr);
    histologyState.Save(histology);
    tilingState.Save(page);
    savedHistologyTiles = histology->tilePictures;
    savedHistologySeeds = histology->colourSeeds;
    savedHistologyMap = histology->valueMap;
    savedHistologyLightness[0] = histology->minLightness;
    savedHistologyLightness[1] = histology->maxLightness;
    savedTilingLog = page->logTarget;
    tilingPane = new wxRichTextCtrl(gui::Frame(), wxID_ANY);
    tilingPane->Hide();
    page->logTarget = tilingPane;
    gui::Frame()->outputPane->Clear();
  }

  void TearDown() override
  {
    gui::Frame()->fileQuestions.file = nullptr;
    if (page == nullptr || histology == nullptr)
      return;
    page->logTarget = savedTilingLog;
    tilingPane->Destroy();
    tilingState.Restore(page);
    histology->tilePictures = savedHistologyTiles;
    histology->colourSeeds = savedHistologySeeds;
    histology->valueMap = savedHistologyMap;
    histology->minLightness = savedHistologyLightness[0];
    histology->maxLightness = savedHistologyLightness[1];
    histologyState.Restore(histology);
  }

  static void SetRows(MyGrid* grid, int rows)
  {
    if (grid->GetNumberRows() > rows)
      grid->DeleteRows(rows, grid->GetNumberRows() - rows);
    if (grid->GetNumberRows() < rows)
      grid->AppendRows(rows - grid->GetNumberRows());
  }

  wxString TilingLog() const { return tilingPane->GetValue(); }
  wxString MainPane() const { return gui::Frame()->outputPane->GetValue(); }

  // A histology table, tiles, transforms and corrections that no tiling
  // member may read or change.
  void GiveHistologyOtherState()
  {
    SetRows(histology->sectionGrid, 2);
    for (int c = 0; c < 9; ++c) {
      histology->sectionGrid->SetCellValue(0, c, "h0");
      histology->sectionGrid->SetCellValue(1, c, "h1");
    }
    histology->sectionTransforms = {Shifted(-3, 2), Shifted(4, -1)};
    histology->tilePictures.assign(200, nullptr);
    histology->tilePictures[0] = Picture2D(20, 20, Colour(90, 90, 90));
    histology->tilePictures[1] = Picture2D(20, 20, Colour(30, 60, 90));
    histology->luminanceSlope.assign(1000, 2.0f);
    histology->luminanceIntercept.assign(1000, -0.5f);
    histology->minLightness = 5.0f;
    histology->maxLightness = 6.0f;
  }

  void ExpectHistologyUntouched() const
  {
    for (int c = 0; c < 9; ++c) {
      EXPECT_EQ(histology->sectionGrid->GetCellValue(0, c), "h0");
      EXPECT_EQ(histology->sectionGrid->GetCellValue(1, c), "h1");
    }
    EXPECT_FLOAT_EQ(histology->luminanceSlope[1], 2.0f);
    EXPECT_FLOAT_EQ(histology->luminanceIntercept[1], -0.5f);
    EXPECT_FLOAT_EQ(histology->minLightness, 5.0f);
    EXPECT_FLOAT_EQ(histology->maxLightness, 6.0f);
  }
};

// ---- the table ----

TEST_F(TilingMembers, GridColumnsAreFittedThenStretchedAndAChangeIsOnlyReported)
{
  std::vector<int> tableWidths;
  for (int c = 0; c < page->sectionGrid->GetNumberCols(); ++c)
    tableWidths.push_back(page->sectionGrid->GetColSize(c));
  auto* grid = new wxGrid(page, wxID_ANY, wxDefaultPosition, wxSize(600, 120));
  grid->CreateGrid(2, 3);
  grid->SetCellValue(0, 0, "a");
  grid->SetCellValue(1, 1, "a longer text");
  grid->SetCellValue(0, 2, "middling");
  // What the toolkit's own fitting gives, found on the same grid before each call.
  auto fitted = [grid] {
    grid->AutoSizeColumns(true);
    std::vector<int> widths;
    for (int c = 0; c < grid->GetNumberCols(); ++c)
      widths.push_back(grid->GetColSize(c));
    for (int c = 0; c < grid->GetNumberCols(); ++c)
      grid->SetColSize(c, 250);  // the member must fit them again itself
    return widths;
  };
  auto widthsOf = [grid] {
    std::vector<int> widths;
    for (int c = 0; c < grid->GetNumberCols(); ++c)
      widths.push_back(grid->GetColSize(c));
    return widths;
  };
  // Columns 0 .. n - 1 widened by f = W / S (single precision), 2 pixels off
  // all but the last of them; the others keep their fitted widths.
  auto stretched = [grid](const std::vector<int>& fit, int n) {
    float sum = 0.0f;
    for (int c = 0; c < n; ++c)
      sum += static_cast<float>(fit[static_cast<size_t>(c)]);
    const float width = static_cast<float>(grid->GetClientSize().GetWidth());
    std::vector<int> widths = fit;
    if (sum > width)
      return widths;
    const float f = width / sum;
    for (int c = 0; c < n; ++c)
      widths[static_cast<size_t>(c)] =
          static_cast<int>(static_cast<float>(fit[static_cast<size_t>(c)]) * f) - (c < n - 1 ? 2 : 0);
    return widths;
  };

  for (int columns : {3, 2, 0, -1}) {
    const std::vector<int> fit = fitted();
    TilingPanel::RecalculateGridSize(grid, columns);
    EXPECT_EQ(widthsOf(), stretched(fit, std::max(columns, 0))) << columns << " columns";
  }
  // Fitted widths wider than the grid are only fitted.
  grid->SetSize(wxSize(60, 120));
  grid->SetCellValue(0, 1, "a text far too long to fit into a grid sixty pixels wide");
  const std::vector<int> fit = fitted();
  TilingPanel::RecalculateGridSize(grid, 3);
  EXPECT_EQ(widthsOf(), fit);
  for (int c = 0; c < page->sectionGrid->GetNumberCols(); ++c)
    EXPECT_EQ(page->sectionGrid->GetColSize(c), tableWidths[static_cast<size_t>(c)]) << c;

  // A pending change is reported in the tiling page's pane, neither vetoed nor handed on.
  wxGridEvent changing(grid->GetId(), wxEVT_GRID_CELL_CHANGING, grid, 1, 2);
  page->OnGridChanging(changing);
  EXPECT_TRUE(changing.IsAllowed());
  EXPECT_FALSE(changing.GetSkipped());
  EXPECT_EQ(TilingLog(), "OnGridChanging\n");
  EXPECT_EQ(MainPane(), "");
  grid->Destroy();
}

// ---- luminance ----

TEST_F(TilingMembers, LuminanceFitMatchesTheTilingTileToItsCorrectedReference)
{
  GiveHistologyOtherState();
  // Tile 1 is placed 5 units right of tile 0, so reference pixel (x, y) meets
  // tile pixel (x + 5, y) and 15 x 20 pixels overlap. Tile column c is grey
  // 50, 100, 150 or 200 (c mod 4). Over the overlap the reference lightness is
  // 1.2 L - 0.1 of the tile pixel it meets; its own correction 0.5 L + 0.25
  // then gives 0.6 L + 0.2. Its columns 15 to 19 meet nothing and are white.
  SetRows(page->sectionGrid, 2);
  for (int c = 0; c < 9; ++c)
    page->sectionGrid->SetCellValue(1, c, "x");
  page->tileTransforms = {Shifted(0, 0), Shifted(5, 0)};
  page->tiles.assign(200, nullptr);
  const int greys[4] = {50, 100, 150, 200};
  auto tile = Picture2D(20, 20, Colour(0, 0, 0));
  auto reference = Picture2D(20, 20, Colour(255, 255, 255));
  for (long y = 0; y < 20; ++y)
    for (long x = 0; x < 20; ++x) {
      const int g = greys[x % 4];
      tile->SetPixel({{x, y}}, Colour(g, g, g));
      if (x < 15) {
        // Lightness (max + min) / 510 = (2.4 g - 51) / 510 = 1.2 g / 255 - 0.1.
        const int sum = static_cast<int>(std::lround(2.4 * greys[(x + 5) % 4])) - 51;
        const int high = std::min(255, sum - sum / 2);
        reference->SetPixel({{x, y}}, Colour(high, sum - high, sum - high));
      }
    }
  page->tiles[0] = reference;
  page->tiles[1] = tile;
  page->luminanceSlope.assign(1000, 1.0f);
  page->luminanceIntercept.assign(1000, 0.0f);
  page->luminanceSlope[0] = 0.5f;
  page->luminanceIntercept[0] = 0.25f;
  page->minLightness = -7.0f;

  page->UpdateLuminance(0, 1, true);
  // The mean of the fit (0.6, 0.2) and the stored (1, 0) is kept and shown.
  EXPECT_NEAR(page->luminanceSlope[1], 0.8f, 1e-4f);
  EXPECT_NEAR(page->luminanceIntercept[1], 0.1f, 1e-4f);
  EXPECT_NEAR(std::strtod(page->sectionGrid->GetCellValue(1, 7).c_str(), nullptr), 0.8, 1e-4);
  EXPECT_NEAR(std::strtod(page->sectionGrid->GetCellValue(1, 8).c_str(), nullptr), 0.1, 1e-4);
  EXPECT_EQ(page->sectionGrid->GetCellValue(1, 6), "x");
  EXPECT_FLOAT_EQ(page->luminanceSlope[0], 0.5f);  // the reference keeps its own
  EXPECT_FLOAT_EQ(page->minLightness, 1000000.0f);
  EXPECT_FLOAT_EQ(page->maxLightness, 0.0f);
  const wxString log = TilingLog();
  EXPECT_TRUE(log.StartsWith("UpdateLuminance 0 1\nskip 1\n")) << log;
  const double slope = std::strtod(log.AfterFirst('\n').AfterFirst('\n').AfterFirst('\n').AfterFirst(' ').c_str(),
                                   nullptr);
  EXPECT_NEAR(slope, 0.6, 1e-4) << log;
  EXPECT_NE(log.Find("min_lightness 1e+06\nmax_lightness 0\n"), wxNOT_FOUND) << log;
  EXPECT_EQ(MainPane(), "");

  // Without averaging the fit itself is stored.
  page->UpdateLuminance(0, 1, false);
  EXPECT_NEAR(page->luminanceSlope[1], 0.6f, 1e-4f);
  EXPECT_NEAR(page->luminanceIntercept[1], 0.2f, 1e-4f);
  ExpectHistologyUntouched();
}

TEST_F(TilingMembers, ByteRangeOfAFloatPictureIgnoresTheMask)
{
  // Values are cut to whole numbers toward zero; a value outside 0 to 255 is
  // held at the nearer end rather than wrapped round (300.7 gives 255, not 44).
  struct Case {
    std::vector<float> values;
    unsigned char minimum, maximum;
  };
  const Case cases[] = {{{37.9f, 37.9f, 37.9f, 37.9f}, 37, 37},
                        {{12.2f, 300.7f, -4.5f, 99.0f}, 0, 255},
                        {{200.9f, 3.99f, 17.0f, 150.5f}, 3, 200}};
  auto image = Grey2D::New();
  image->SetRegions(Grey2D::SizeType{{2, 2}});
  image->Allocate();
  auto mask = Bytes2D::New();
  mask->SetRegions(image->GetLargestPossibleRegion());
  mask->Allocate();
  mask->FillBuffer(0);  // a mask that would hide every pixel
  for (const Case& c : cases) {
    std::copy(c.values.begin(), c.values.end(), image->GetBufferPointer());
    unsigned char minimum = 1, maximum = 1;
    TilingPanel::ComputeMinMax(image, mask, minimum, maximum);
    EXPECT_EQ(minimum, c.minimum) << c.values[0];
    EXPECT_EQ(maximum, c.maximum) << c.values[0];
  }
}

// ---- colour ----

TEST_F(TilingMembers, HistogramMatchingRemapsOneChannelOfOneTilingSlice)
{
  // Slice 1 holds green 10, 20, 30 and 40 in equal parts; the reference puts a
  // quarter of its pixels at 100 and the rest at 200. Each level goes to the
  // lowest reference level whose cumulative share reaches its own.
  auto stack = ColourStack(4, 2, 2, Colour(7, 8, 9));
  for (long x = 0; x < 4; ++x)
    for (long y = 0; y < 2; ++y)
      stack->SetPixel({{x, y, 1}}, Colour(x, 10 * (x + 1), 3 * x));
  double source[256] = {}, reference[256] = {};
  for (int v = 0; v < 256; ++v) {
    for (long x = 0; x < 4; ++x)
      source[v] += 10 * (x + 1) <= v ? 0.25 : 0.0;
    reference[v] = v < 100 ? 0.0 : v < 200 ? 0.25 : 1.0;
  }
  std::array<unsigned char, 256> expected{};
  for (int v = 0; v < 256; ++v) {
    int j = 0;
    while (j < 255 && reference[j] < source[v])
      ++j;
    expected[static_cast<size_t>(v)] = static_cast<unsigned char>(j);
  }
  ASSERT_EQ(expected[10], 100);
  ASSERT_EQ(expected[20], 200);
  auto marked = histology->valueMap;
  marked[5] = 77;
  histology->valueMap = marked;

  page->EqualizeHistograms(stack, source, reference, 1, 1);
  EXPECT_EQ(page->valueMap, expected);
  for (long x = 0; x < 4; ++x)
    for (long y = 0; y < 2; ++y) {
      EXPECT_EQ(stack->GetPixel({{x, y, 1}}), Colour(x, expected[static_cast<size_t>(10 * (x + 1))], 3 * x)) << x;
      EXPECT_EQ(stack->GetPixel({{x, y, 0}}), Colour(7, 8, 9)) << x;
    }
  // Any channel number but 0 and 1 is blue.
  page->EqualizeHistograms(stack, source, reference, 1, 7);
  EXPECT_EQ(stack->GetPixel({{0, 0, 1}}), Colour(0, 100, expected[0]));
  EXPECT_EQ(stack->GetPixel({{3, 0, 1}}), Colour(3, 200, expected[9]));
  EXPECT_EQ(histology->valueMap, marked);
  EXPECT_EQ(MainPane(), "");
}

TEST_F(TilingMembers, HslRecodingGoesBothWaysAndPrintsIntoTheTilingPane)
{
  // Each channel becomes 255 x (hue, saturation, lightness), cut to a byte;
  // pure red has hue 1, the end of the hue circle.
  struct Case {
    Rgb colour, hsl;
  };
  const Case cases[] = {{Colour(255, 255, 255), Colour(0, 0, 255)}, {Colour(0, 0, 0), Colour(0, 0, 0)},
                        {Colour(255, 0, 0), Colour(255, 255, 127)},   {Colour(0, 255, 0), Colour(85, 255, 127)},
                        {Colour(0, 0, 255), Colour(170, 255, 127)}, {Colour(100, 100, 100), Colour(0, 0, 100)},
                        {Colour(255, 128, 0), Colour(21, 255, 127)}};
  const long n = static_cast<long>(std::size(cases));
  auto stack = ColourStack(static_cast<unsigned>(n), 1, 1, Colour(0, 0, 0));
  for (long x = 0; x < n; ++x)
    stack->SetPixel({{x, 0, 0}}, cases[x].colour);
  page->Convert(stack);
  for (long x = 0; x < n; ++x)
    EXPECT_EQ(stack->GetPixel({{x, 0, 0}}), cases[x].hsl) << x;

  // Back through the plain HSL model, h, s and l being the bytes over 255.
  auto channel = [](double p, double q, double t) {
    t = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
    return t < 1.0 / 6 ? p + (q - p) * 6 * t : t < 0.5 ? q : t < 2.0 / 3 ? p + (q - p) * (2.0 / 3 - t) * 6 : p;
  };
  page->ConvertBack(stack);
  for (long x = 0; x < n; ++x) {
    const double h = cases[x].hsl[0] / 255.0, s = cases[x].hsl[1] / 255.0, l = cases[x].hsl[2] / 255.0;
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
    const double rgb[3] = {channel(p, q, h + 1.0 / 3), channel(p, q, h), channel(p, q, h - 1.0 / 3)};
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(stack->GetPixel({{x, 0, 0}})[c], 255.0 * rgb[c], 1.0) << x << " channel " << c;
  }
  EXPECT_EQ(stack->GetPixel({{0, 0, 0}}), Colour(255, 255, 255));
  EXPECT_EQ(stack->GetPixel({{1, 0, 0}}), Colour(0, 0, 0));
  EXPECT_EQ(TilingLog(), "Convert\nConvert done\nConvert\nConvert done\n");
  EXPECT_EQ(MainPane(), "");
}

TEST_F(TilingMembers, FlattestProjectionIsSearchedOnTheGivenTilingSlice)
{
  // Slice 0 is one colour; slice 1 holds 32 x 32 colours from a fixed sequence.
  auto stack = ColourStack(32, 32, 2, Colour(120, 40, 200));
  unsigned state = 12345u;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) & 255u);
  };
  for (long y = 0; y < 32; ++y)
    for (long x = 0; x < 32; ++x) {
      const int r = next(), g = next() / 2, b = next() / 4;
      stack->SetPixel({{x, y, 1}}, Colour(r, g, b));
    }
  // The search as a plain loop: 21 x 21 angle pairs 0.6284 apart; the first of
  // the lowest sum |n / 256 - bin| / n of the stretched projection wins.
  double polar = 0.0, azimuth = 0.0;
  float best = -1.0f;
  for (int a = 0; a < 21; ++a)
    for (int b = 0; b < 21; ++b) {
      const double theta = a * 0.6284, phi = b * 0.6284;
      const double v[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
      const float e = static_cast<float>(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      std::vector<float> s;
      float low = 1000000.0f, high = 0.0f;
      for (long y = 0; y < 32; ++y)
        for (long x = 0; x < 32; ++x) {
          const Rgb p = stack->GetPixel({{x, y, 1}});
          s.push_back(static_cast<float>((p[0] * v[0] + p[1] * v[1] + p[2] * v[2]) / e) * 255.0f);
          low = std::min(low, s.back());
          high = std::max(high, s.back());
        }
      int bins[256] = {};
      for (float value : s) {
        const float position = (value - low) * (255.0f / (high - low));
        if (position >= 0.0f && position <= 255.0f)
          ++bins[static_cast<int>(position)];
      }
      float measure = 0.0f;
      for (int bin : bins)
        measure += static_cast<float>(std::abs(1024 / 256 - bin));
      measure /= 1024.0f;
      if (best < 0.0f || best > measure) {
        best = measure;
        polar = theta;
        azimuth = phi;
      }
    }
  ASSERT_GT(polar + azimuth, 0.0);  // a one-colour slice would give (0, 0)
  const double theta = page->vectorTheta, phi = page->vectorPhi;

  double gotPolar = -1.0, gotAzimuth = -1.0;
  page->FindOptimalVector(stack, 1, gotPolar, gotAzimuth);
  EXPECT_NEAR(gotPolar, polar, 1e-9);
  EXPECT_NEAR(gotAzimuth, azimuth, 1e-9);
  page->FindOptimalVector(stack, 0, gotPolar, gotAzimuth);
  EXPECT_EQ(gotPolar, 0.0);
  EXPECT_EQ(gotAzimuth, 0.0);
  EXPECT_EQ(page->vectorTheta, theta);  // only handed back, not kept
  EXPECT_EQ(page->vectorPhi, phi);
  EXPECT_EQ(TilingLog(), "done\ndone\n");
  EXPECT_EQ(MainPane(), "");
}

TEST_F(TilingMembers, KmeansClassesOfTheTilingPageRepeatWhateverTheProcessRandomState)
{
  // Reds 0, 2, 40, 42, 80, 82 in equal parts: three classes of two levels
  // each, but some starting centres settle on other groupings. The tiling
  // page starts from its own seed; the histology page, which the window
  // uses, draws its starts from the process-wide sequence as before.
  auto stack = ColourStack(6, 4, 1, Colour(0, 0, 0));
  const int reds[6] = {0, 2, 40, 42, 80, 82};
  for (long x = 0; x < 6; ++x)
    for (long y = 0; y < 4; ++y)
      stack->SetPixel({{x, y, 0}}, Colour(reds[x], 0, 0));
  auto grey = itk::Image<float, 3>::New();
  grey->SetRegions(stack->GetLargestPossibleRegion());
  grey->Allocate();
  auto classes = [&grey] {
    std::vector<float> row;
    for (long x = 0; x < 6; ++x)
      row.push_back(grey->GetPixel({{x, 0, 0}}));
    return row;
  };
  auto randAfter = [](unsigned seed, int draws) {
    std::srand(seed);
    for (int k = 0; k < draws; ++k)
      std::rand();
    return std::rand();
  };
  const auto savedClusters = page->histologySettings->clusterColours;

  std::vector<float> first;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    const int next = randAfter(seed, 0);
    std::srand(seed);
    ASSERT_EQ(page->ConvertToGrayKmeans(stack, grey, 3), GreyConversionResult::Done);
    EXPECT_EQ(std::rand(), next) << "the tiling clustering drew from rand()";
    if (seed == 1)
      first = classes();
    EXPECT_EQ(classes(), first) << "process seed " << seed;
  }
  std::vector<std::vector<double>> samples;
  for (int red : reds)
    samples.push_back({static_cast<double>(red), 0.0, 0.0});
  std::vector<arma::Row<double>> once, again;
  std::srand(3);
  TilingPanel::kmeans(samples, 3, once);
  std::srand(4);
  TilingPanel::kmeans(samples, 3, again);
  ASSERT_EQ(once.size(), 3u);
  for (size_t c = 0; c < 3; ++c)
    EXPECT_EQ(once[c][0], again[c][0]) << c;

  const int fourth = randAfter(5, 3);
  std::srand(5);
  ASSERT_EQ(histology->ConvertToGrayKmeans(stack, grey, 3), GreyConversionResult::Done);
  EXPECT_EQ(std::rand(), fourth);  // one draw per starting centre
  page->histologySettings->clusterColours = savedClusters;
}

TEST_F(TilingMembers, UpSamplingRegistersEachPairAlongTheTilingVector)
{
  // Three slices of a soft disc in red on a flat green and blue; the disc of
  // slice 2 lies 2 to the right of slice 1's. Slice 2 is registered onto
  // slice 1 along the tiling page's vector (red); the histology page's (blue)
  // sees nothing move. The settings page is the one both pages use.
  auto stack = ColourStack(40, 40, 3, Colour(0, 77, 77));
  const double shifts[3] = {0.0, 0.0, 2.0};
  for (long z = 0; z < 3; ++z)
    for (long y = 0; y < 40; ++y)
      for (long x = 0; x < 40; ++x) {
        const double dx = x - 20.0 - shifts[z], dy = y - 20.0;
        const double v = 30.0 + 200.0 / (1.0 + std::exp((std::sqrt(dx * dx + dy * dy) - 8.0) / 1.5));
        stack->SetPixel({{x, y, z}}, Colour(static_cast<int>(v), 77, 77));
      }
  HisPanel* settings = page->histologySettings;
  ASSERT_NE(settings, nullptr);
  ASSERT_EQ(settings, histology->histologySettings);
  struct Field {
    wxTextCtrl* control;
    const char* text;
    wxString before;
  };
  // Whole-number fields are read up to their first non-digit: "2.9" levels are 2.
  std::vector<Field> fields = {{settings->radius, "2"},           {settings->deformableLevels, "2.9"},
                               {settings->deformableSmoothing, "2"}, {settings->deformableIterations, "40"},
                               {settings->updateFieldVariance, "3"}, {settings->totalFieldVariance, "1"},
                               {page->vectorRedText, "1"},           {page->vectorGreenText, "0"},
                               {page->vectorBlueText, "0"},          {histology->vectorRedText, "0"},
                               {histology->vectorBlueText, "1"}};
  for (Field& f : fields) {
    f.before = f.control->GetValue();
    f.control->SetValue(f.text);
  }
  const auto savedForward = page->forwardField, savedInverse = page->inverseField;
  const auto histologyForward = histology->forwardField;

  ASSERT_TRUE(page->UpSample(stack, nullptr)) << TilingLog();
  ASSERT_TRUE(page->forwardField);
  // The registered field moves the disc by 2; the interpolation keeps half of it.
  double sumX = 0.0, sumY = 0.0;
  int n = 0;
  for (long y = 12; y <= 28; ++y)
    for (long x = 12; x <= 30; ++x)
      if ((x - 21) * (x - 21) + (y - 20) * (y - 20) <= 49) {
        const auto v = page->forwardField->GetPixel({{x, y}});
        sumX += v[0];
        sumY += v[1];
        ++n;
      }
  EXPECT_NEAR(sumX / n, 1.0, 0.3);
  EXPECT_NEAR(sumY / n, 0.0, 0.2);
  const wxString log = TilingLog();
  // One smoothing line per level, halving from the smoothing field's 2.
  EXPECT_TRUE(log.StartsWith("deforming 2 onto 1\n2\n1\n")) << log;
  EXPECT_FALSE(log.Contains("\n0.5\n")) << log;
  EXPECT_NE(log.Find("InterpolatingSlice 1\n"), wxNOT_FOUND) << log;
  EXPECT_EQ(histology->forwardField, histologyForward);
  EXPECT_EQ(MainPane(), "");

  for (Field& f : fields)
    f.control->SetValue(f.before);
  page->forwardField = savedForward;
  page->inverseField = savedInverse;
}

// ---- seeds ----

TEST_F(TilingMembers, SeedsGrowExpandAndReplayFromTheTilingSeedList)
{
  // 5 x 3 voxels (x across, y down); L = red 250, l = red 200, B = blue:
  //   L L B l l
  //   B B B l B
  //   l l B l l
  // Island A (the l on the right) and island C (the l at the bottom left) are
  // not face-connected.
  const char* rows[3] = {"LLBll", "BBBlB", "llBll"};
  auto stack = ColourStack(5, 3, 1, Colour(0, 0, 0));
  for (long y = 0; y < 3; ++y)
    for (long x = 0; x < 5; ++x) {
      const char k = rows[y][x];
      stack->SetPixel({{x, y, 0}}, k == 'L' ? Colour(250, 0, 0) : k == 'l' ? Colour(200, 0, 0) : Colour(0, 0, 255));
    }
  auto mask = MaskLike(stack, 0);
  auto expectMask = [&mask](const char* const want[3], const char* what) {
    for (long y = 0; y < 3; ++y)
      for (long x = 0; x < 5; ++x)
        EXPECT_EQ(mask->GetPixel({{x, y, 0}}), want[y][x] - '0') << what << " at " << x << "," << y;
  };
  // The histology page's seeds admit blue with label 5.
  histology->colourSeeds.ClearSeeds();
  histology->colourSeeds.AddSeed({{2, 1, 0}}, ColourSeeds::seedThreshold, 5, 0, 0, 255);
  histology->colourSeeds.UpdateColorRangeFull();

  // Growing: only red 200 has a range (label 3); the seed itself takes the
  // label it is given, the voxels grown from it their colour's label.
  page->colourSeeds.ClearSeeds();
  page->colourSeeds.AddSeed({{3, 0, 0}}, ColourSeeds::seedThreshold, 3, 200, 0, 0);
  page->UpdateColorRangeFull();
  page->GrowSeed(stack, mask, 3, 1, 0, 7);
  const char* grown[3] = {"00033", "00070", "00033"};
  expectMask(grown, "grow");
  page->GrowSeed(stack, mask, 5, 1, 0, 7);  // outside: nothing
  expectMask(grown, "grow outside");

  // Expanding label 3 from (4, 0) also grows island C, which holds a 3 already.
  mask->FillBuffer(0);
  mask->SetPixel({{0, 2, 0}}, 3);
  page->ExpandSeed(stack, mask, 4, 0, 0, 3);
  const char* expanded[3] = {"00033", "00030", "33033"};
  expectMask(expanded, "expand");

  // Replaying: the colour seed of red 250 paints the whole volume with only
  // its own colour in range; the grow seed then widens label 3 to red 200 and
  // grows island A alone. The mask is cleared first.
  page->colourSeeds.ClearSeeds();
  page->colourSeeds.AddSeed({{0, 0, 0}}, ColourSeeds::seedThreshold, 3, 250, 0, 0);
  page->colourSeeds.AddSeed({{3, 1, 0}}, ColourSeeds::seedGrow, 3, 200, 0, 0);
  mask->FillBuffer(9);
  page->Redo(stack, mask, 1, 1, 0);
  const char* replayed[3] = {"33033", "00030", "00033"};
  expectMask(replayed, "redo");
  EXPECT_EQ(histology->colourSeeds.SeedCount(), 1u);
  EXPECT_EQ(page->colourSeeds.SeedCount(), 2u);
}

// ---- labels ----

TEST_F(TilingMembers, HolesOfTheGivenLabelAreFilledAndOpenPocketsStay)
{
  // A hollow cube of label 1 (from 1 to 5) in a 7^3 mask: its inside holds 0
  // and one voxel of 3, and the outside reaches the border.
  auto mask = MosaicMask::New();
  mask->SetRegions(MosaicMask::SizeType{{7, 7, 7}});
  mask->Allocate();
  mask->FillBuffer(0);
  auto ring = [](long v) { return std::abs(v - 3); };
  for (long z = 0; z < 7; ++z)
    for (long y = 0; y < 7; ++y)
      for (long x = 0; x < 7; ++x)
        if (std::max({ring(x), ring(y), ring(z)}) == 2)
          mask->SetPixel({{x, y, z}}, 1);
  mask->SetPixel({{3, 3, 2}}, 3);
  mask->SetPixel({{0, 6, 0}}, 5);
  page->FillHoles(mask, 1);
  for (long z = 0; z < 7; ++z)
    for (long y = 0; y < 7; ++y)
      for (long x = 0; x < 7; ++x) {
        const long d = std::max({ring(x), ring(y), ring(z)});
        const int want = d <= 2 ? 1 : (x == 0 && y == 6 && z == 0) ? 5 : 0;
        EXPECT_EQ(mask->GetPixel({{x, y, z}}), want) << x << "," << y << "," << z;
      }

  // The plane form: a closed ring fills, a ring with a gap to the border does not.
  auto plane = Bytes2D::New();
  plane->SetRegions(Bytes2D::SizeType{{9, 5}});
  plane->Allocate();
  plane->FillBuffer(0);
  for (long y = 1; y <= 3; ++y)
    for (long x = 1; x <= 7; ++x)
      if (y != 2 || x == 1 || x == 3 || x == 5 || x == 7)
        plane->SetPixel({{x, y}}, 2);
  plane->SetPixel({{7, 2}}, 0);  // the right cell opens through its side to the border
  page->FillHoles2D(plane, 2);
  EXPECT_EQ(plane->GetPixel({{2, 2}}), 2);
  EXPECT_EQ(plane->GetPixel({{4, 2}}), 2);
  EXPECT_EQ(plane->GetPixel({{6, 2}}), 0);
  EXPECT_EQ(plane->GetPixel({{0, 0}}), 0);
}

TEST_F(TilingMembers, OpeningClearsLoneVoxelsAndRelabelsThoseOfTheTilingLabelOneColours)
{
  // Lone voxels of label 2 at (1, 1, 1) (red) and (5, 5, 5) (blue), and a pair
  // at (1, 5, 3) and (1, 5, 4); at most 1 voxel of the label around a voxel
  // clears it, to 4 where label 1's colours (red on the tiling page, blue on
  // the histology page) admit its colour.
  auto stack = ColourStack(7, 7, 7, Colour(0, 0, 255));
  stack->SetPixel({{1, 1, 1}}, Colour(220, 0, 0));
  auto mask = MaskLike(stack, 0);
  for (const itk::Index<3> at : {itk::Index<3>{{1, 1, 1}}, itk::Index<3>{{5, 5, 5}}, itk::Index<3>{{1, 5, 3}},
                                 itk::Index<3>{{1, 5, 4}}})
    mask->SetPixel(at, 2);
  // The tiling page's ranges still hold an earlier blue seed: the opening
  // takes label 1's colours from the seed list, not from those ranges.
  page->colourSeeds.ClearSeeds();
  page->colourSeeds.AddSeed({{5, 5, 5}}, ColourSeeds::seedThreshold, 1, 0, 0, 255);
  page->colourSeeds.UpdateColorRangeFull();
  page->colourSeeds.ClearSeeds();
  page->colourSeeds.AddSeed({{1, 1, 1}}, ColourSeeds::seedThreshold, 1, 220, 0, 0);
  histology->colourSeeds.ClearSeeds();
  histology->colourSeeds.AddSeed({{5, 5, 5}}, ColourSeeds::seedThreshold, 1, 0, 0, 255);
  histology->colourSeeds.UpdateColorRangeFull();
  const ColourSeeds before = page->colourSeeds;

  page->MorphologicalOpening(stack, mask, 1, 2);
  EXPECT_EQ(mask->GetPixel({{1, 1, 1}}), 4);
  EXPECT_EQ(mask->GetPixel({{5, 5, 5}}), 0);
  EXPECT_EQ(mask->GetPixel({{1, 5, 3}}), 2);
  EXPECT_EQ(mask->GetPixel({{1, 5, 4}}), 2);
  EXPECT_EQ(page->colourSeeds.rangeSaturationLower, before.rangeSaturationLower);  // the page's ranges stay
  EXPECT_EQ(TilingLog(), "Opening\n");
  EXPECT_EQ(MainPane(), "");
}

// ---- the pattern file ----

TEST_F(TilingMembers, APatternFileOfANonAsciiPathIsShownAndRead)
{
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / std::filesystem::u8path(u8"vexalo_muster_\u00e9t\u00e9_" +
                                                                        std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / std::filesystem::u8path(u8"Hintergrund \u00fc.png");
  auto writer = itk::ImageFileWriter<ColourPicture2D>::New();
  writer->SetFileName(file.u8string());
  writer->SetInput(Picture2D(4, 3, Colour(200, 180, 160)));
  writer->Update();
  const wxString chosen = wxString::FromUTF8(file.u8string());
  gui::Frame()->fileQuestions.file = [&chosen](const wxString&, const wxString&, const wxString&, bool) {
    return chosen;
  };
  const wxString before = page->patternFileText->GetValue(), histologyBefore = histology->patternFileText->GetValue();
  const LightnessPattern savedPattern = page->pattern;

  wxCommandEvent press(wxEVT_BUTTON, ID_SELECT_PATTERN_FILE);
  press.SetEventObject(page);
  page->GetEventHandler()->ProcessEvent(press);
  EXPECT_EQ(page->patternFileText->GetValue(), chosen);
  ASSERT_NE(page->patternFileText->GetToolTip(), nullptr);
  EXPECT_EQ(page->patternFileText->GetToolTip()->GetTip(), chosen);
  EXPECT_EQ(histology->patternFileText->GetValue(), histologyBefore);
  page->pattern = LightnessPattern();
  page->setPattern();  // the shown path is the file's own
  EXPECT_TRUE(page->pattern.image) << TilingLog();

  page->pattern = savedPattern;
  page->patternFileText->SetValue(before);
  page->patternFileText->SetToolTip("File");
  std::filesystem::remove_all(folder);
}

}  // namespace
