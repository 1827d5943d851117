// The histology page's stack commands through the real handlers: spacing
// presets, the colour-to-grey vector, grey conversion and up-sampling. Every
// test restores the page and leaves the image set empty.
#include "GuiHarness.h"

#include "CommandRoads.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "QCTPanel.h"
#include "Settings.h"
#include "StackFixtures.h"
#include "TilingPanel.h"

#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/button.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using stackfixture::P;

// Runs the handler synchronously: ProcessEvent returns once it is done, so a test can check
// results on the next line. The event goes straight to the frame and carries no text, number or
// checked state, so a test sets the controls a handler reads beforehand.
void Send(wxEventType type, int id)
{
  wxCommandEvent event(type, id);
  event.SetEventObject(gui::Frame());
  gui::Frame()->GetEventHandler()->ProcessEvent(event);
}

// Returns the raw text of the red, green and blue fields in that order. Comparing strings pins the
// number format too, so "0.0000" and "0" count as different results.
std::vector<std::string> VectorTexts(HistologyPanel* page)
{
  return {page->vectorRedText->GetValue().ToStdString(), page->vectorGreenText->GetValue().ToStdString(),
          page->vectorBlueText->GetValue().ToStdString()};
}

// Shows a colour volume the way the section loading does.
void ShowColour(MyFrame* f, MyFrame::RGBImageType::Pointer colour)
{
  // The connector is made anew for each volume and updated before the frame opens the image. A
  // test that needs its own grey copy or mask assigns it after this call, since opening is told to
  // drop the mask.
  f->imageRGB = colour;
  f->connectorRGB = std::make_unique<ImageConnector<MyFrame::RGBImageType>>();
  f->connectorRGB->SetInput(colour);
  f->connectorRGB->Update();
  f->OpenImageRGB(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropMask | Rebuild::DropSurfaces);
  f->Render();
  gui::Pump(50);
}

// The tests share one frame, so each setting a test changes must be put back for the next one.
// What TearDown does not cover, such as the levels combo or the flip axis, is restored by the test
// that changes it.
class HistologyStack : public ::testing::Test {
protected:
  void SetUp() override
  {
    frame = gui::Frame();
    page = frame->histologyPanel;
    // A fatal failure here keeps the test body from running.
    ASSERT_NE(page, nullptr);
    savedVector = VectorTexts(page);
    savedFolder = page->workFolderText->GetValue();
    savedMethod = page->grayConversionCombo->GetValue();
    savedTransforms = page->sectionTransforms;
    // Only column 1 of the first two rows is saved, so a test that writes a third row has to
    // restore it itself.
    for (int r = 0; r < 2; ++r)
      savedNames.push_back(page->sectionGrid->GetCellValue(r, 1));
  }
  void TearDown() override
  {
    // Leaving the mode goes through the real handler, because the second press also shows the
    // colour volume again. It therefore comes before the image set is cleared.
    if (frame->vectorAdjustMode)
      Send(wxEVT_TOGGLEBUTTON, ID_VECTOR_ADJUST);
    // SetValue on a toggle button sends no event, and the event sent above does not move the
    // button, so the button and the mode have to be reset separately.
    page->vectorAdjustToggle->SetValue(false);
    page->vectorRedText->SetValue(savedVector[0]);
    page->vectorGreenText->SetValue(savedVector[1]);
    page->vectorBlueText->SetValue(savedVector[2]);
    page->workFolderText->SetValue(savedFolder);
    // The settings window's colour vector starts empty; the commands under test fill it.
    if (gui::Frame()->settings != nullptr)
      gui::Frame()->settings->hisPanel->colourVector.reset();
    page->grayConversionCombo->SetValue(savedMethod);
    page->sectionTransforms = savedTransforms;
    for (int r = 0; r < 2; ++r)
      page->sectionGrid->SetCellValue(r, 1, savedNames[r]);
    // The spacing goes back to the fixed 4X preset, not to a saved value. The call fills the
    // fields and the next line makes the combo text agree with them.
    page->ApplySpacingPreset("4X");
    page->spacingPresetCombo->SetValue("4X");
    gui::ClearImageSet();
    frame->histologyLoaded = false;
    gui::Pump(50);
  }

  MyFrame* frame = nullptr;
  HistologyPanel* page = nullptr;
  std::vector<std::string> savedVector;
  wxString savedFolder, savedMethod;
  // Copies the smart pointers, not the transforms. Replacing the page's vector can be undone this
  // way, but changing a transform in place could not.
  std::vector<HistologyPanel::TransformType::Pointer> savedTransforms;
  std::vector<wxString> savedNames;
};

}  // namespace

TEST_F(HistologyStack, SpacingPresetChoiceFillsTheFields)
{
  // The order of the cases matters. "no preset" expects the 0.89 and 8 that the "10X" case before
  // it left in the fields; after another case it would find that case's numbers.
  const struct {
    const char* preset;
    std::vector<std::string> fields;
  } cases[] = {
      {"Aperio", {"0.5034", "0.5034", "5", "5", "4"}},
      {"Tovrane", {"1.3", "1.3", "5", "5", "5"}},
      {"10X", {"0.89", "0.89", "8", "8", "8"}},
      {"no preset", {"0.89", "0.89", "8", "8", "8"}},  // changes nothing
      {"4X", {"2.24", "2.24", "8", "8", "8"}},
  };
  for (const auto& c : cases) {
    // Setting the text alone does not stand for a choice from the list; the combo box event that
    // follows makes the handler read the text and fill the five fields.
    page->spacingPresetCombo->SetValue(c.preset);
    Send(wxEVT_COMBOBOX, ID_DEFAULT_INPUT_SPACING);
    const std::vector<std::string> fields = {
        page->inputPixelSizeXText->GetValue().ToStdString(), page->inputPixelSizeYText->GetValue().ToStdString(),
        page->outputPixelSizeXText->GetValue().ToStdString(), page->outputPixelSizeYText->GetValue().ToStdString(),
        page->outputSliceSpacingText->GetValue().ToStdString()};
    EXPECT_EQ(fields, c.fields) << c.preset;
  }
}

TEST_F(HistologyStack, ResetVectorAndAdjustTwice)
{
  page->vectorRedText->SetValue("abc");
  page->vectorGreenText->SetValue("-3");
  page->vectorBlueText->SetValue("9");
  // An arc cosine lies in 0 to pi and an arc tangent within pi/2 of zero, so 5.0 cannot be a
  // computed angle and a handler that left either one alone would be noticed.
  page->vectorTheta = page->vectorPhi = 5.0;
  Send(wxEVT_BUTTON, ID_RESET_VECTOR);
  EXPECT_EQ(VectorTexts(page), (std::vector<std::string>{"0.2126", "0.7152", "0.0722"}));
  // The expected angles are computed in single precision and only then widened, because
  // EXPECT_DOUBLE_EQ allows almost no difference. Here n is about 0.7496, which gives a polar
  // angle near 1.474 and an azimuth near 1.282.
  const float n = std::sqrt(0.2126f * 0.2126f + 0.7152f * 0.7152f + 0.0722f * 0.0722f);
  EXPECT_DOUBLE_EQ(page->vectorTheta, static_cast<double>(std::acos(0.0722f / n)));
  EXPECT_DOUBLE_EQ(page->vectorPhi, static_cast<double>(std::atan(0.7152f / 0.2126f)));

  // The first press keeps the angles as the drag start; the second shows the
  // colour volume again in the current view and leaves the mode.
  ShowColour(frame, [] {
    auto v = MyFrame::RGBImageType::New();
    v->SetRegions(MyFrame::RGBImageType::SizeType{{6, 4, 3}});
    v->Allocate();
    v->FillBuffer(P(90, 30, 60));
    return v;
  }());
  // Neither angle is -1 after the reset, so equality below can only come from the first press
  // copying them.
  page->vectorTheta0 = page->vectorPhi0 = -1.0;
  Send(wxEVT_TOGGLEBUTTON, ID_VECTOR_ADJUST);
  EXPECT_TRUE(frame->vectorAdjustMode);
  EXPECT_EQ(page->vectorTheta0, page->vectorTheta);
  EXPECT_EQ(page->vectorPhi0, page->vectorPhi);
  // Pretends that the grey image is on show, so that the last check proves the second press
  // switched back to colour.
  frame->colorImage = false;
  Send(wxEVT_TOGGLEBUTTON, ID_VECTOR_ADJUST);
  EXPECT_FALSE(frame->vectorAdjustMode);
  EXPECT_TRUE(frame->colorImage);
}

// A volume of one colour has no spread from which a direction could be found. The command must
// still give a unit vector, here (0, 0, 1), written with four decimals.
TEST_F(HistologyStack, OptimalVectorOfOneColourIsTheBlueAxis)
{
  auto v = MyFrame::RGBImageType::New();
  v->SetRegions(MyFrame::RGBImageType::SizeType{{5, 4, 1}});
  v->Allocate();
  v->FillBuffer(P(120, 40, 200));
  // The volume is assigned without being displayed, so the command has to work from the image data
  // alone.
  frame->imageRGB = v;
  Send(wxEVT_BUTTON, ID_OPTIMIZE_VECTOR);
  EXPECT_EQ(VectorTexts(page), (std::vector<std::string>{"0.0000", "0.0000", "1.0000"}));
  // The polar angle is acos(1 / 1) = 0 exactly. The azimuth is left unchecked, as it has no
  // meaning when red and green are both 0.
  EXPECT_EQ(page->vectorTheta, 0.0);
}

TEST_F(HistologyStack, ConvertToGreyShowsTheChosenChannel)
{
  auto v = MyFrame::RGBImageType::New();
  v->SetRegions(MyFrame::RGBImageType::SizeType{{4, 3, 2}});
  v->Allocate();
  // Red runs from 0 to 230, which fits a byte and differs at each voxel, while green and blue stay
  // at 7 and 9. A wrong channel or a wrong voxel order therefore shows up at once.
  for (unsigned i = 0; i < 24; ++i)
    v->GetBufferPointer()[i] = P(static_cast<unsigned char>(10 * i), 7, 9);
  ShowColour(frame, v);
  page->grayConversionCombo->SetValue("Red");
  Send(wxEVT_BUTTON, ID_CONVERT_TO_GRAY);
  ASSERT_TRUE(frame->image);
  ASSERT_EQ(frame->image->GetLargestPossibleRegion().GetNumberOfPixels(), 24u);
  // The channel is taken over as it is, without scaling: voxel 23 must be exactly 230.
  for (unsigned i = 0; i < 24; ++i)
    EXPECT_EQ(frame->image->GetBufferPointer()[i], 10.0f * i);
  EXPECT_FALSE(frame->colorImage);
  EXPECT_TRUE(frame->imageShown);

  // Only a shown colour volume is converted.
  page->grayConversionCombo->SetValue("Green");
  // The first conversion left the grey image on show, so this press must do nothing. Voxel 3 keeps
  // its red value 30; a second conversion would have made it 7.
  Send(wxEVT_BUTTON, ID_CONVERT_TO_GRAY);
  EXPECT_EQ(frame->image->GetBufferPointer()[3], 30.0f);

  // The projection rewrites the vector angles; the one-argument arc tangent
  // keeps the azimuth of a negative red weight within [-pi/2, pi/2].
  page->vectorRedText->SetValue("-0.5");
  page->vectorGreenText->SetValue("0.5");
  page->vectorBlueText->SetValue("0.1");
  // Called directly, since the button would refuse while the grey image is shown. It writes into
  // the existing grey image, which has the same grid as the colour volume.
  ASSERT_EQ(page->ConvertToGrayAngle(v, frame->image), GreyConversionResult::Done);
  // atan(0.5 / -0.5) is -pi/4. A two-argument arc tangent would give 3 pi/4 for the same weights.
  EXPECT_NEAR(page->vectorPhi, -M_PI / 4, 1e-5);
  EXPECT_NEAR(page->vectorTheta, std::acos(0.1 / std::sqrt(0.51)), 1e-5);
  // The weighted sum is divided by the squared length of the vector, 0.25 + 0.25 + 0.01 = 0.51,
  // not by its length. Voxel 2 has red 20, so it becomes (-10 + 3.5 + 0.9) / 0.51, about -10.98;
  // negative greys are kept.
  EXPECT_NEAR(frame->image->GetBufferPointer()[2], (-0.5 * 20 + 0.5 * 7 + 0.1 * 9) / 0.51, 1e-4);
}

TEST_F(HistologyStack, FlipAndRearrangeCarryTheGreyCopyAlong)
{
  // Red 10 i, its grey copy i, and a mask marking the first voxel.
  auto v = MyFrame::RGBImageType::New();
  v->SetRegions(MyFrame::RGBImageType::SizeType{{4, 3, 2}});
  v->Allocate();
  for (unsigned i = 0; i < 24; ++i)
    v->GetBufferPointer()[i] = P(static_cast<unsigned char>(10 * i), 7, 9);
  ShowColour(frame, v);
  // The commands are to act on the colour volume, with the grey copy and the mask assigned below
  // following it.
  frame->colorImage = true;
  auto grey = MyFrame::ImageType::New();
  grey->SetRegions(v->GetLargestPossibleRegion());
  grey->Allocate();
  for (unsigned i = 0; i < 24; ++i)
    grey->GetBufferPointer()[i] = static_cast<float>(i);
  frame->image = grey;
  auto mask = MyFrame::MaskType::New();
  mask->SetRegions(v->GetLargestPossibleRegion());
  // Allocate(true) zeroes the buffer, so the single voxel set next is the only one marked.
  mask->Allocate(true);
  mask->SetPixel({{0, 0, 0}}, 1);
  frame->mask = mask;
  frame->maskPresent = true;
  // Checks the pairing that both commands must keep: the same region, and grey times 10 equal to
  // red at each voxel. The ASSERT leaves only this lambda, so the test goes on after a failed
  // step.
  auto paired = [&](const char* step) {
    ASSERT_EQ(frame->image->GetLargestPossibleRegion(), frame->imageRGB->GetLargestPossibleRegion()) << step;
    const size_t n = frame->imageRGB->GetLargestPossibleRegion().GetNumberOfPixels();
    for (size_t i = 0; i < n; ++i)
      EXPECT_EQ(frame->image->GetBufferPointer()[i] * 10.0f, frame->imageRGB->GetBufferPointer()[i][0]) << step << i;
  };

  MyComboBox* axis = frame->processPanel->flipAxisCombo;
  MyComboBox* order = frame->processPanel->axisOrderCombo;
  const wxString savedAxis = axis->GetValue(), savedOrder = order->GetValue();
  axis->SetValue("X-axis");
  Send(wxEVT_BUTTON, ID_MIRROR);
  paired("flip");
  // With four columns a flip along x moves column 0 to column 3, and the mask must move with the
  // image.
  EXPECT_EQ(frame->mask->GetPixel({{3, 0, 0}}), 1);
  order->SetValue("Z-Y-X");
  Send(wxEVT_BUTTON, ID_REFORMAT);
  // Swapping x and z turns the 4 x 3 x 2 volume into 2 x 3 x 4.
  EXPECT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetSize()[0], 2u);
  paired("rearrange");
  axis->SetValue(savedAxis);
  order->SetValue(savedOrder);

  // A grey volume of as many voxels on another grid is no copy: the
  // conversion makes one on the colour volume's grid.
  auto other = MyFrame::ImageType::New();
  // This region is still 4 x 3 x 2 while the colour volume is now 2 x 3 x 4. Both hold 24 voxels,
  // so a test by count alone would wrongly take this image for the grey copy.
  other->SetRegions(v->GetLargestPossibleRegion());
  other->Allocate(true);
  frame->image = other;
  const auto colourGrid = frame->imageRGB->GetLargestPossibleRegion();
  // Read before the conversion, so the expected value does not depend on what the command does.
  const float red = frame->imageRGB->GetPixel({{1, 0, 0}})[0];
  page->grayConversionCombo->SetValue("Red");
  Send(wxEVT_BUTTON, ID_CONVERT_TO_GRAY);
  ASSERT_EQ(frame->image->GetLargestPossibleRegion(), colourGrid);
  EXPECT_EQ(frame->image->GetPixel({{1, 0, 0}}), red);
  frame->ClearUndo();
}

TEST_F(HistologyStack, HistogramMatchingOfColourSlicesTakesTheReferenceLevels)
{
  auto v = MyFrame::RGBImageType::New();
  v->SetRegions(MyFrame::RGBImageType::SizeType{{4, 1, 2}});
  v->Allocate();
  // Each slice has four distinct levels in rising order, so matching pairs them by rank: 10
  // becomes 100, 20 becomes 150, 30 becomes 200 and 40 becomes 250.
  const unsigned char values[2][4] = {{100, 150, 200, 250}, {10, 20, 30, 40}};
  for (unsigned z = 0; z < 2; ++z)
    for (unsigned x = 0; x < 4; ++x)
      v->SetPixel({{x, 0, z}}, P(values[z][x], values[z][x], values[z][x]));
  ShowColour(frame, v);
  frame->colorImage = true;
  // Starts the undo count at zero, so the count at the end belongs to this test alone.
  frame->ClearUndo();

  // A reference beyond the stack changes nothing and says why.
  QCTPanel* process = frame->processPanel;
  // The field is created here and holds the slice number as text. The stack has slices 0 and 1, so
  // "2" is the first number out of range.
  process->referenceSliceText = new wxTextCtrl(process, wxID_ANY, "2");
  frame->outputPane->Clear();
  Send(wxEVT_BUTTON, ID_HISTOGRAM_MATCHING);
  EXPECT_NE(frame->outputPane->GetValue().Find("The reference slice must lie between 0 and 1."), wxNOT_FOUND);
  EXPECT_EQ(frame->imageRGB->GetPixel({{0, 0, 1}})[0], 10);

  process->referenceSliceText->ChangeValue("0");
  Send(wxEVT_BUTTON, ID_HISTOGRAM_MATCHING);
  // The reference slice is checked along with the other one: matched to itself, it must come out
  // unchanged.
  for (unsigned z = 0; z < 2; ++z)
    for (unsigned x = 0; x < 4; ++x)
      EXPECT_EQ(frame->imageRGB->GetPixel({{x, 0, z}}), P(values[0][x], values[0][x], values[0][x])) << x << " " << z;
  // One entry for two presses: the refused one must not leave an undo step.
  EXPECT_EQ(frame->UndoCount(), 1);
  process->referenceSliceText->Destroy();
  // Set back to null after Destroy, so that the panel does not keep a pointer to a window that is
  // gone.
  process->referenceSliceText = nullptr;
  frame->ClearUndo();
}

TEST_F(HistologyStack, CommandsWithoutEffectAndTheTilingAlign)
{
  auto v = MyFrame::RGBImageType::New();
  v->SetRegions(MyFrame::RGBImageType::SizeType{{2, 2, 1}});
  v->Allocate();
  v->FillBuffer(P(1, 2, 3));
  frame->imageRGB = v;
  for (int id : {ID_APPLY_DEFORMATIONS, ID_DENOISE_HISTOLOGY, ID_NORMALIZE_COLORS, ID_NORMALIZE_APPLY})
    Send(wxEVT_BUTTON, id);
  // Comparing pointers as well as a voxel catches a command that replaces the volume by an equal
  // copy.
  EXPECT_EQ(frame->imageRGB.GetPointer(), v.GetPointer());
  EXPECT_EQ(v->GetBufferPointer()[0], P(1, 2, 3));

  page->vectorRedText->SetValue("0.5");
  // A text that is no number is read as 0, and the vector is passed on without normalising: "0.5",
  // "x", "2" arrive in the settings as 0.5, 0 and 2.
  page->vectorGreenText->SetValue("x");
  page->vectorBlueText->SetValue("2");
  Send(wxEVT_BUTTON, ID_REFINE_TILE);
  ASSERT_NE(frame->settings, nullptr);
  const arma::vec& settingsVector = frame->settings->hisPanel->colourVector;
  // The length is checked first because the vector is empty until the command fills it, and the
  // element checks below need three entries.
  ASSERT_EQ(settingsVector.n_elem, 3u);
  EXPECT_EQ(settingsVector[0], 0.5);
  EXPECT_EQ(settingsVector[1], 0.0);
  EXPECT_EQ(settingsVector[2], 2.0);
}

TEST_F(HistologyStack, UpsampleDoublesTheShownStack)
{
  stackfixture::Stack stack("gui");
  stack.AddSection([](unsigned) { return P(100, 0, 0); });
  stack.AddSection([](unsigned) { return P(0, 200, 0); });
  stack.BuildVolume();
  stack.WriteFields(0.0f);
  page->workFolderText->SetValue(stack.settings.workFolder);
  for (int r = 0; r < 2; ++r)
    page->sectionGrid->SetCellValue(r, 1, stack.settings.sectionFiles[r]);
  page->sectionTransforms = stack.settings.sectionTransforms;
  ShowColour(frame, stack.volume);
  // Set by hand so that the last check proves the command cleared it.
  frame->histologyLoaded = true;

  Send(wxEVT_BUTTON, ID_UPSAMPLE);
  // One slice is put between the two sections, giving three. The new middle slice is their mean:
  // (100, 0, 0) and (0, 200, 0) give (50, 100, 0), and the old section 1 moves to slice 2.
  ASSERT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetSize()[2], 3u);
  EXPECT_DOUBLE_EQ(frame->imageRGB->GetSpacing()[2], 4.0);
  EXPECT_EQ(frame->imageRGB->GetPixel({{3, 2, 1}}), P(50, 100, 0));
  EXPECT_EQ(frame->imageRGB->GetPixel({{3, 2, 2}}), P(0, 200, 0));
  EXPECT_TRUE(frame->colorImage);
  ASSERT_TRUE(frame->image);  // the grey copy lies on the new grid
  EXPECT_EQ(frame->image->GetLargestPossibleRegion(), frame->imageRGB->GetLargestPossibleRegion());
  // Slice 1 is no section of the table any more.
  EXPECT_FALSE(frame->histologyLoaded);
}

namespace {

using stackfixture::Point2;
using stackfixture::RigidMap;

// Two 32 x 32 sections at spacing 1 and origin 0, their pyramid pictures
// (red and green ramps of 4 per pixel, pixel (c, r) at (c + 0.5, r + 0.5)),
// turned section transforms and shearing pair fields: (0 -> 1) is
// (2 + y / 8, 0) and (1 -> 0) its negative. One pass with one neighbour and
// weight 0.5 gives section 0 the field (1 + y / 16, 0), whose inverse is
// (-1 - y / 16, 0), and section 1 the negatives.
struct PassStack {
  std::filesystem::path folder;
  std::vector<std::string> files;
  std::vector<HistologyPanel::TransformType::Pointer> rigids;
  // Created with the object and filled with black by the constructor, so any colour found in it
  // later was written by a command.
  MyFrame::RGBImageType::Pointer volume = MyFrame::RGBImageType::New();
  const double angles[2] = {M_PI / 2, 0.4};
  const Point2 centres[2] = {{{16, 16}}, {{14, 18}}}, shifts[2] = {{{2, 1}}, {{1.5, -2}}};

  explicit PassStack(const std::string& name)
  {
    // The process id keeps test programs running at the same time out of each other's folder, and
    // the removal below clears leftovers under the same name.
    folder = std::filesystem::temp_directory_path() / ("vexalo_pass_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (int z = 0; z < 2; ++z) {
      files.push_back((folder / ("s" + std::to_string(z) + ".p.bmp")).string());
      PyramidBMP writer;
      // EXPECT is used because the fatal ASSERT macros return from the function and cannot be used
      // in a constructor.
      EXPECT_TRUE(writer.WriteBMP(files.back().c_str(), stackfixture::RampPicture(true), 1.0f, 1.0f));
      auto rigid = HistologyPanel::TransformType::New();
      HistologyPanel::TransformType::InputPointType centre;
      centre[0] = centres[z][0];
      centre[1] = centres[z][1];
      rigid->SetCenter(centre);
      rigid->SetAngle(angles[z]);
      HistologyPanel::TransformType::OutputVectorType t;
      t[0] = shifts[z][0];
      t[1] = shifts[z][1];
      rigid->SetTranslation(t);
      rigids.push_back(rigid);
    }
    for (const bool forward : {true, false}) {
      auto field = DisplacementField2D::New();
      field->SetRegions(DisplacementField2D::SizeType{{32, 32}});
      field->Allocate();
      for (long y = 0; y < 32; ++y)
        for (long x = 0; x < 32; ++x) {
          itk::Vector<float, 2> v;
          // The shift is along x and depends on y only, so it never changes y and the inverse of
          // the resulting field is exactly its negative. In row 8 the forward field is 2 + 1 = 3,
          // which weight 0.5 turns into 1.5.
          v[0] = static_cast<float>((forward ? 1.0 : -1.0) * (2.0 + y / 8.0));
          v[1] = 0.0f;
          field->SetPixel({{x, y}}, v);
        }
      auto writer = itk::ImageFileWriter<DisplacementField2D>::New();
      writer->SetFileName(forward ? PairFieldPath(folder.string(), 0, 1) : PairFieldPath(folder.string(), 1, 0));
      writer->SetInput(field);
      writer->Update();
    }
    volume->SetRegions(MyFrame::RGBImageType::SizeType{{32, 32, 2}});
    volume->Allocate();
    volume->FillBuffer(P(0, 0, 0));
  }
  // Also runs when an ASSERT ends the test early, so the folder does not stay behind.
  ~PassStack() { std::filesystem::remove_all(folder); }

  // Where output point p of section z is taken from: its new inverse field
  // first, then its section transform.
  Point2 SourceOf(int z, const Point2& p) const
  {
    // Section 0 has the negative inverse field and section 1 the positive one. Point (16, 16) is
    // shifted by 1 + 16 / 16 = 2, to (14, 16) in section 0 and (18, 16) in section 1, before the
    // section transform is applied.
    const double sign = z == 0 ? -1.0 : 1.0;
    return RigidMap({{p[0] + sign * (1.0 + p[1] / 16.0), p[1]}}, angles[z], centres[z], shifts[z]);
  }

  // The page's table, transforms and work folder, the volume shown and one
  // neighbour step; returns the "Levels:" text to put back.
  wxString ShowOn(MyFrame* frame, HistologyPanel* page) const
  {
    page->workFolderText->SetValue(folder.string());
    for (int r = 0; r < 2; ++r)
      page->sectionGrid->SetCellValue(r, 1, files[static_cast<size_t>(r)]);
    page->sectionTransforms = rigids;
    ShowColour(frame, volume);
    // TearDown does not restore this combo, so the caller must put the returned text back.
    // Clearing the output pane means that later searches find only this pass's lines.
    const wxString levels = page->deformableLevelsCombo->GetValue();
    page->deformableLevelsCombo->SetValue("1");
    frame->outputPane->Clear();
    return levels;
  }
};

// Pumps until the frame's pass has ended.
void WaitForThePass(MyFrame* frame)
{
  // The limit of 400 rounds makes a stuck pass fail the test instead of hanging it. The loop can
  // thus end with the pass still running, which is why callers check deformationPass afterwards.
  for (int i = 0; i < 400 && frame->deformationPass; ++i)
    gui::Pump(25);
}

}  // namespace

TEST_F(HistologyStack, DeformationPassCommitsTheFieldsAndResamplesAfterItsThread)
{
  PassStack stack("resample");
  const wxString levels = stack.ShowOn(frame, page);

  ASSERT_TRUE(frame->ApplyDeformationsThread());
  WaitForThePass(frame);
  // Restored before the first ASSERT, which would otherwise leave the changed level for the next
  // test.
  page->deformableLevelsCombo->SetValue(levels);
  ASSERT_FALSE(frame->deformationPass);
  EXPECT_EQ(frame->pendingThreads, 0);
  const wxString log = frame->outputPane->GetValue();
  EXPECT_NE(log.find("Applying deformations from 1 neighbors"), wxString::npos) << log;
  EXPECT_NE(log.find("Resample"), wxString::npos) << log;
  EXPECT_EQ(log.find("did not complete"), wxString::npos) << log;
  // No file with a temporary name may remain once the fields are committed.
  for (const auto& entry : std::filesystem::directory_iterator(stack.folder))
    EXPECT_EQ(entry.path().filename().string().find("tmp.mha"), std::string::npos) << entry.path();

  // Each section comes back from its picture through its new inverse field
  // and then its turned section transform.
  ASSERT_EQ(frame->imageRGB, stack.volume);
  // The points have whole coordinates because they also serve as voxel indices. At spacing 1 and
  // origin 0, index and position are the same number.
  for (int z = 0; z < 2; ++z)
    for (const Point2& p : {Point2{{10, 12}}, Point2{{16, 16}}, Point2{{20, 8}}}) {
      const auto pixel = frame->imageRGB->GetPixel({{static_cast<long>(p[0]), static_cast<long>(p[1]), z}});
      const Point2 source = stack.SourceOf(z, p);
      // Picture pixel c has its centre at c + 0.5 and the value 4 c, so position s reads 4 (s -
      // 0.5); a source at 18 gives 70. The tolerance leaves about one level for storing the result
      // in a byte.
      EXPECT_NEAR(pixel[0], 4.0 * (source[0] - 0.5), 1.01) << z << " " << p[0] << " " << p[1];
      EXPECT_NEAR(pixel[1], 4.0 * (source[1] - 0.5), 1.01) << z << " " << p[0] << " " << p[1];
    }
  // The display and the grey copy follow the rewritten sections: luminance
  // 0.30 R + 0.59 G + 0.11 B scaled to 0 .. 1000 over the stack.
  ASSERT_TRUE(frame->image);
  ASSERT_EQ(frame->image->GetLargestPossibleRegion(), frame->imageRGB->GetLargestPossibleRegion());
  const size_t n = frame->imageRGB->GetLargestPossibleRegion().GetNumberOfPixels();
  auto luminance = [](const stackfixture::Pixel& c) { return 0.30 * c[0] + 0.59 * c[1] + 0.11 * c[2]; };
  double low = 1e300, high = -1e300;
  for (size_t i = 0; i < n; ++i) {
    low = std::min(low, luminance(frame->imageRGB->GetBufferPointer()[i]));
    high = std::max(high, luminance(frame->imageRGB->GetBufferPointer()[i]));
  }
  // The scaling below divides by this range, so a stack of one brightness has to stop the test
  // here.
  ASSERT_GT(high, low);
  // One voxel in each section: 330 is row 10, column 10 of slice 0, and 1024 + 500 is row 15,
  // column 20 of slice 1.
  for (size_t i : {size_t{330}, size_t{1024 + 500}})
    EXPECT_NEAR(frame->image->GetBufferPointer()[i],
                1000.0 * (luminance(frame->imageRGB->GetBufferPointer()[i]) - low) / (high - low), 0.5)
        << i;
  EXPECT_EQ(frame->connectorRGB->GetInput(), frame->imageRGB.GetPointer());
}

TEST_F(HistologyStack, APassLocksOutWhatReadsTheStackAndResamplesOnlyItsOwnStack)
{
  PassStack stack("lockout");
  const wxString levels = stack.ShowOn(frame, page);
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);

  ASSERT_TRUE(frame->ApplyDeformationsThread());
  // While it runs nothing may open, clear or denoise the stack it resamples at its end.
  EXPECT_FALSE(bar->IsEnabledTop(static_cast<size_t>(bar->FindMenu("File"))));
  EXPECT_FALSE(bar->IsEnabledTop(static_cast<size_t>(bar->FindMenu("Edit"))));
  EXPECT_FALSE(frame->StartDenoiseThread());
  // Nor do their keys, their items chosen as their accelerators choose them, or
  // a drop: each is refused with a line, and no open is reached.
  const FileQuestions questions = frame->fileQuestions;
  // The file and folder questions are replaced by stubs that count their calls and return an empty
  // answer, so no dialog can block the test. They refer to this local variable and must be
  // replaced again before the test ends.
  int opens = 0;
  frame->fileQuestions.file = [&opens](const wxString&, const wxString&, const wxString&, bool) {
    ++opens;
    return wxString();
  };
  frame->fileQuestions.folder = [&opens](const wxString&) {
    ++opens;
    return wxString();
  };
  // A real, readable image is dropped, so the refusal cannot be put down to a missing file.
  const std::string dropped = (stack.folder / "dropped.mha").string();
  {
    auto writer = itk::ImageFileWriter<MyFrame::ImageType>::New();
    writer->SetFileName(dropped);
    writer->SetInput(gui::GreyVolume(5, 4, 3, [](unsigned x, unsigned, unsigned) { return 1.0f + x; }));
    writer->Update();
  }
  EXPECT_EQ(gui::FilterMenuKey('I', wxMOD_ALT), 1);
  EXPECT_EQ(gui::FilterMenuKey('D', wxMOD_ALT), 1);
  gui::ChooseMenuItem("File", ID_OPEN);
  gui::DropFile(dropped);
  frame->fileQuestions = questions;
  EXPECT_EQ(opens, 0);
  EXPECT_EQ(frame->imageRGB, stack.volume);
  for (const char* refused : {"\"Open Image\" is refused while a pass works on the histology stack.",
                              "\"Open DICOM\" is refused while a pass works on the histology stack.",
                              "\"Dropping dropped.mha\" is refused while a pass works on the histology stack."})
    EXPECT_NE(frame->outputPane->GetValue().find(refused), wxString::npos) << refused;
  // A volume that took the stack's place all the same keeps its pixels.
  auto other = MyFrame::RGBImageType::New();
  // The same size as the stack in the pass, so only the identity of the volume tells them apart;
  // comparing sizes would let the pass overwrite it.
  other->SetRegions(MyFrame::RGBImageType::SizeType{{32, 32, 2}});
  other->Allocate();
  other->FillBuffer(P(7, 8, 9));
  ShowColour(frame, other);
  WaitForThePass(frame);
  page->deformableLevelsCombo->SetValue(levels);
  ASSERT_FALSE(frame->deformationPass);
  EXPECT_TRUE(bar->IsEnabledTop(static_cast<size_t>(bar->FindMenu("File"))));
  EXPECT_TRUE(bar->IsEnabledTop(static_cast<size_t>(bar->FindMenu("Edit"))));
  const size_t n = other->GetLargestPossibleRegion().GetNumberOfPixels();
  EXPECT_TRUE(std::all_of(other->GetBufferPointer(), other->GetBufferPointer() + n,
                          [](const stackfixture::Pixel& c) { return c == P(7, 8, 9); }));
  const wxString log = frame->outputPane->GetValue();
  EXPECT_NE(log.find("\"Denoise\" is refused while a pass works on the histology stack."), wxString::npos) << log;
  EXPECT_NE(log.find("was replaced while the pass ran"), wxString::npos) << log;
  // The pass itself committed its fields.
  EXPECT_TRUE(std::filesystem::exists(InverseSectionFieldPath(stack.folder.string(), 1)));
}

TEST_F(HistologyStack, TheTilingPagesControlsThatReachTheStackAreRefusedDuringAPass)
{
  PassStack stack("tiling");
  const wxString levels = stack.ShowOn(frame, page);
  // Marks the stack as loaded, so that the refusals below come from the running pass and not from
  // a page without sections.
  frame->histologyLoaded = true;
  TilingPanel* tiling = frame->tilingPanel;
  ASSERT_NE(tiling, nullptr);
  // The cast gives null both for a missing window and for one of another type, so the next check
  // covers both.
  auto* reload = dynamic_cast<wxButton*>(tiling->FindWindow(ID_RELOAD_SLICE));
  ASSERT_NE(reload, nullptr);
  const bool savedShow = tiling->showSelectedCheck->GetValue();
  const int savedSection = tiling->sectionSpin->GetValue();

  ASSERT_TRUE(frame->ApplyDeformationsThread());
  // The histology page is locked while the pass runs; the tiling page, whose
  // controls share its commands, is not.
  ASSERT_FALSE(page->IsEnabled());
  ASSERT_TRUE(tiling->IsEnabled());
  // Each control sends what a click or a typed value sends, from itself.
  auto send = [](wxWindow* control, wxEventType type, int value) {
    // Unlike Send, this starts at the control and lets the event travel up through its parents, as
    // a real click does. The number carries the checked state or the spin value.
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    event.SetInt(value);
    control->GetEventHandler()->ProcessEvent(event);
  };
  // "Reload" reads the current section from its file into the stack.
  send(reload, wxEVT_BUTTON, 0);
  // "show selected" and the section number move the crop box onto a section.
  tiling->showSelectedCheck->SetValue(true);
  send(tiling->showSelectedCheck, wxEVT_CHECKBOX, 1);
  tiling->sectionSpin->SetValue(1);
  send(tiling->sectionSpin, wxEVT_SPINCTRL, 1);

  const wxString log = frame->outputPane->GetValue();
  for (const char* refused : {"\"Reload\" is refused while a pass works on the histology stack.",
                              "\"show selected\" is refused while a pass works on the histology stack.",
                              "\"Section\" is refused while a pass works on the histology stack."})
    EXPECT_NE(log.find(refused), wxString::npos) << refused << "\n" << log;
  const size_t n = stack.volume->GetLargestPossibleRegion().GetNumberOfPixels();
  // The volume started black and the picture files hold ramps, so a reload that got through would
  // show as colour in a section.
  EXPECT_TRUE(std::all_of(stack.volume->GetBufferPointer(), stack.volume->GetBufferPointer() + n,
                          [](const stackfixture::Pixel& c) { return c == P(0, 0, 0); }));

  WaitForThePass(frame);
  page->deformableLevelsCombo->SetValue(levels);
  ASSERT_FALSE(frame->deformationPass);
  // Once the pass has ended the same control is no longer refused.
  frame->outputPane->Clear();
  send(tiling->sectionSpin, wxEVT_SPINCTRL, 1);
  EXPECT_EQ(frame->outputPane->GetValue().find("is refused"), wxString::npos);
  tiling->showSelectedCheck->SetValue(savedShow);
  tiling->sectionSpin->SetValue(savedSection);
}

TEST_F(HistologyStack, VectorReadFromTheSettingsFileSetsTheAngles)
{
  // mkdtemp writes the folder name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/vexalo-histology-init-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const std::string savedPath = frame->configurationFile;
  frame->configurationFile = root + "/init.ini";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // ReadInit opens it.
  std::ofstream(frame->configurationFile) << "COLOR_TO_GREY_VECTOR_R=0\nCOLOR_TO_GREY_VECTOR_G=2\n"
                                             "COLOR_TO_GREY_VECTOR_B=0\n";
  // Without this the file's mode would depend on the umask of the process running the test.
  chmod(frame->configurationFile.c_str(), 0600);
  chmod(root.c_str(), 0700);
  frame->ReadInit();
  // The path is put back and the folder removed before any check, so a failure cannot leave the
  // frame pointing at a deleted file.
  frame->configurationFile = savedPath;
  std::filesystem::remove_all(root);
  // The fields keep the numbers as the file has them, neither normalised nor brought to four
  // decimals.
  EXPECT_EQ(VectorTexts(page), (std::vector<std::string>{"0", "2", "0"}));
  // Green alone: polar angle pi/2 from the blue axis, azimuth pi/2 from red.
  EXPECT_NEAR(page->vectorTheta, M_PI / 2, 1e-6);
  // The red weight is 0, so the quotient 2 / 0 is infinite and its arc tangent is pi/2; the
  // azimuth is still a usable number.
  EXPECT_NEAR(page->vectorPhi, M_PI / 2, 1e-6);
  EXPECT_EQ(page->vectorTheta0, page->vectorTheta);
}

TEST_F(HistologyStack, ScrollingEndsTheVectorAdjustment)
{
  auto v = MyFrame::RGBImageType::New();
  v->SetRegions(MyFrame::RGBImageType::SizeType{{6, 4, 3}});
  v->Allocate();
  v->FillBuffer(P(10, 20, 30));
  ShowColour(frame, v);
  // The button is pressed by hand because the event sent to the frame does not move it; otherwise
  // the later check that it was released would pass without proving anything.
  page->vectorAdjustToggle->SetValue(true);
  Send(wxEVT_TOGGLEBUTTON, ID_VECTOR_ADJUST);
  ASSERT_TRUE(frame->vectorAdjustMode);
  wxScrollEvent scroll(wxEVT_SCROLL_THUMBTRACK, ID_SCROLLBAR3);
  scroll.SetEventObject(frame->sliceScrollBar[2]);
  frame->GetEventHandler()->ProcessEvent(scroll);
  // Scrolling has to undo all parts of the state together: the mode, the button and the switch to
  // the colour image.
  EXPECT_FALSE(frame->vectorAdjustMode);
  EXPECT_FALSE(page->vectorAdjustToggle->GetValue());
  EXPECT_TRUE(frame->colorImage);
}

TEST_F(HistologyStack, SectionPicturesFromTheTable)
{
  // These three counters are not covered by TearDown, so the test restores them at its end; the
  // two table cells it writes are.
  const int savedCount = page->sectionCount, savedFirst = page->firstSectionIndex, savedLast = page->lastSectionIndex;
  char pattern[] = "/tmp/vexalo-sections-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  auto v = MyFrame::RGBImageType::New();
  v->SetRegions(MyFrame::RGBImageType::SizeType{{8, 8, 2}});
  v->Allocate();
  v->FillBuffer(P(10, 200, 30));
  // The picture names come from the table: the folder and the ".p.bmp" ending are dropped, so this
  // row gives "a.jpg" in the target folder. Nothing has to exist under the path itself.
  page->sectionGrid->SetCellValue(0, 1, "/data/a.p.bmp");
  page->sectionGrid->SetCellValue(1, 1, "/data/b.p.bmp");
  std::string error;
  // Before any load nothing is written.
  page->sectionCount = 0;
  EXPECT_TRUE(page->WriteSections(v, folder, error)) << error;
  EXPECT_FALSE(std::filesystem::exists(folder + "/a.jpg"));

  page->sectionCount = 2;
  page->firstSectionIndex = 0;
  // The last index is inclusive: 0 to 1 covers both sections, and a picture is expected for each.
  page->lastSectionIndex = 1;
  EXPECT_TRUE(page->WriteSections(v, folder, error)) << error;
  EXPECT_TRUE(std::filesystem::exists(folder + "/a.jpg"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/b.jpg"));
  // A folder that is missing, or empty (which would mean the filesystem
  // root), is refused before any picture is written.
  for (const std::string& target : {folder + "/missing", std::string()}) {
    EXPECT_FALSE(page->WriteSections(v, target, error));
    EXPECT_NE(error.find("Choose an existing, writable work folder first"), std::string::npos) << error;
  }
  EXPECT_FALSE(std::filesystem::exists("/a.jpg"));

  page->sectionCount = savedCount;
  page->firstSectionIndex = savedFirst;
  page->lastSectionIndex = savedLast;
  std::filesystem::remove_all(folder);
}
