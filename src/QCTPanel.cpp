/*
 * Builds one scrolling column of titled boxes and keeps pointers to the controls whose values are
 * read later. The constructor does all of the building, top to bottom, through the small helpers
 * in the unnamed namespace. Command buttons get an identifier and no handler here, so a click is
 * answered by whatever is connected to that identifier. Two methods compute instead: one fits a
 * calibration line to labelled rods, the other rewrites one slice of a volume in place and needs
 * referenceHistogram filled beforehand.
 */
#include "QCTPanel.h"

#include "GuiUtils.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "PageFocus.h"
#include "PhantomCalibration.h"
#include "ProcessingMath.h"
#include "Resources.h"

#include <wx/button.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace {

// Every text field takes the Enter key; nothing listens for it, but the key
// then stays in the field instead of reaching the page.
wxTextCtrl* AddText(wxWindow* parent, const wxString& value, const wxSize& size, const wxString& tooltip)
{
  auto* text = new wxTextCtrl(parent, wxID_ANY, value, wxDefaultPosition, size, wxTE_PROCESS_ENTER);
  // The whole tooltip is looked up as one string at run time, so a composed one such as "Voxel
  // size X-axis" needs its own catalogue entry; without one it shows untranslated.
  text->SetToolTip(wxGetTranslation(tooltip));
  return text;
}

// The identifier is the button's only link to its command. The tooltip goes through translation,
// the label does not.
wxButton* AddButton(wxWindow* parent, int id, const wxString& label, const wxString& tooltip)
{
  auto* button = new wxButton(parent, id, label, wxDefaultPosition, wxSize(85, 26));
  button->SetToolTip(wxGetTranslation(tooltip));
  return button;
}

// The index selected is used unchecked, so it must lie inside items, and items must not be empty.
// The list is read-only: the user can pick an entry but not type one.
MyComboBox* AddChoice(wxWindow* parent, const std::vector<wxString>& items, int selected, const wxSize& size)
{
  auto* combo = new MyComboBox(parent, wxID_ANY, items[selected], wxDefaultPosition, size,
                               static_cast<int>(items.size()), items.data(), wxCB_READONLY);
  combo->SetSelection(selected);
  return combo;
}

// The spacer goes in together with the box, so the order of calls is the order down the page.
// wxEXPAND stretches the box to the column; a width of -1 leaves the size to the layout. Controls
// added to the returned sizer are still created as children of parent.
wxStaticBoxSizer* AddBox(wxWindow* parent, wxSizer* column, const wxString& title, int width)
{
  auto* box = new wxStaticBox(parent, wxID_ANY, title, wxDefaultPosition, wxSize(width, -1));
  auto* sizer = new wxStaticBoxSizer(box, wxVERTICAL);
  column->Add(sizer, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  column->AddSpacer(5);
  return sizer;
}

MyStaticText* Label(wxWindow* parent, const wxString& text)
{
  return new MyStaticText(parent, wxID_ANY, text);
}

// Row 1 of the coordinate grids: a leading empty cell and the three axis names.
void AddAxisHeader(wxWindow* parent, wxFlexGridSizer* grid, int leadingFlags, int leadingBorder)
{
  grid->Add(Label(parent, ""), 0, leadingFlags, leadingBorder);
  for (const char* axis : {"X", "Y", "Z"})
    grid->Add(Label(parent, axis), 0, wxALIGN_CENTER_HORIZONTAL);
}

// A command button and, under it, its X, Y and Z fields, one axis a row, each
// after its axis name. A rebuild writes spacings and origins of up to
// seventeen digits, which widen their fields; beside the button, or three in
// a row, they would reach past the page, which never scrolls sideways. X is
// one pixel narrower than Y and Z.
void AddAxisRows(wxWindow* parent, wxSizer* box, wxButton* button, wxTextCtrl** texts, const wxString& value,
                 const wxString& tooltipStem)
{
  box->Add(button, 0, wxLEFT, 10);
  // The three arguments are columns, vertical gap and horizontal gap. The row count stays open, so
  // three axes of a name and a field each give three rows.
  auto* grid = new wxFlexGridSizer(2, 2, 3);
  const char* axes[3] = {"X", "Y", "Z"};
  for (int k = 0; k < 3; ++k) {
    grid->Add(Label(parent, axes[k]), 0, wxALIGN_CENTER_VERTICAL);
    // Fills texts in the order X, Y, Z, so the caller's array needs room for three pointers. The
    // stem must end in a space: "Origin " gives "Origin X-axis".
    texts[k] = AddText(parent, value, wxSize(k == 0 ? 40 : 41, 23), tooltipStem + axes[k] + "-axis");
    grid->Add(texts[k], 0, wxTOP, 2);
  }
  box->Add(grid, 0, wxLEFT, 20);
  box->AddSpacer(5);
}

}  // namespace

// The scroll area comes first because every control is created as its child. Pointers to controls
// that are not built here keep their null from the class, so code using them has to test first.
QCTPanel::QCTPanel(wxWindow* parent, bool /*unused*/)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE)
{
  auto* pageSizer = new wxBoxSizer(wxVERTICAL);
  controlArea = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(250, -1),
                                     wxHSCROLL | wxVSCROLL | wxBORDER_SIMPLE);
  pageSizer->Add(controlArea, 1, wxEXPAND);
  // The page is fitted before any control exists, so the controls' sizes play no part in its own
  // fit.
  SetSizerAndFit(pageSizer);

  auto* areaSizer = new wxBoxSizer(wxHORIZONTAL);
  auto* column = new wxBoxSizer(wxVERTICAL);
  areaSizer->Add(column, 1);
  controlArea->SetSizer(areaSizer);
  // A horizontal step of 0 turns sideways scrolling off, and one vertical step is 10 pixels. The
  // next call also hides the horizontal bar that the window style asks for.
  controlArea->SetScrollRate(0, 10);
  controlArea->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  controlArea->SetAutoLayout(true);
  controlArea->FitInside();

  // Consumed, not skipped: the scrolled window would otherwise scroll to a child that takes the focus.
  controlArea->Bind(wxEVT_CHILD_FOCUS, [](wxChildFocusEvent&) {});
  // Loaded before the buttons below, which are built from these members.
  boundingBoxBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(bounding_box_large));
  resetBoxBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(reset_view));
  cropBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(cut));
  fitBoxBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(fit_box));
  fitBoxToMaskBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(fit_box_to_mask));

  wxWindow* area = controlArea;
  column->AddSpacer(10);

  // Cropping
  {
    wxStaticBoxSizer* box = AddBox(area, column, "Cropping", -1);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddSpacer(5);
    showBoxToggle = new MyBitmapToggleButton(area, ID_SET_BOX, boundingBoxBitmap, wxDefaultPosition, wxSize(37, 37));
    showBoxToggle->SetToolTip(wxGetTranslation("Show box"));
    MakeGtkButtonTight(showBoxToggle, "tight-toggle");
    buttons->Add(showBoxToggle, 0, wxRIGHT, 5);
    buttons->AddSpacer(4);
    struct PictureButton {
      int id;
      const wxBitmap* picture;
      const char* tooltip;
    };
    // The order of entries is the order from left to right. Each entry points at a member bitmap,
    // which outlives this table.
    const PictureButton pictureButtons[] = {
        {ID_FIT_BOX, &fitBoxBitmap, "Fit box to tissue"},
        {ID_FIT_BOX_TO_MASK, &fitBoxToMaskBitmap, "Fit box to mask"},
        {ID_RESET_BOX, &resetBoxBitmap, "Reset box"},
        {ID_CROP, &cropBitmap, "Crop volume"},
    };
    for (const auto& b : pictureButtons) {
      auto* button = new MyBitmapButton(area, b.id, *b.picture, wxDefaultPosition, wxSize(37, 37));
      button->SetToolTip(wxGetTranslation(b.tooltip));
      MakeGtkButtonTight(button, "tight-toggle");
      // The last button gets no gap after it; the others get 5 + 4 = 9 pixels. The test goes by
      // identifier, not position, so a button added after Crop would touch it.
      if (b.id == ID_CROP) {
        buttons->Add(button, 0);
      } else {
        buttons->Add(button, 0, wxRIGHT, 5);
        buttons->AddSpacer(4);
      }
    }
    box->Add(buttons, 0, wxLEFT, 5);
    box->AddSpacer(5);

    auto* reloadRow = new wxBoxSizer(wxHORIZONTAL);
    reloadOriginalCheck = new MyCheckBox(area, wxID_ANY, "reload original volume/images");
    reloadOriginalCheck->SetValue(false);
    reloadOriginalCheck->SetToolTip(wxGetTranslation("reload image when crop"));
    // Hidden, the check box takes no room in its row and the user cannot change it. It still
    // exists, so code can read it, and it reads false unless code sets it.
    reloadOriginalCheck->Hide();
    reloadRow->Add(reloadOriginalCheck, 0, wxLEFT | wxRIGHT, 5);
    box->Add(reloadRow, 0);

    auto* checkRow = new wxBoxSizer(wxHORIZONTAL);
    // This check box and the next have identifiers of their own, so a click can be handled at
    // once; the hidden one above has none and can only be read.
    expandableCheck = new MyCheckBox(area, ID_ALLOW_EXPAND, "expandable");
    expandableCheck->SetValue(false);
    expandableCheck->SetToolTip(wxGetTranslation("Allow resampling box to expand"));
    fixedSizeCheck = new MyCheckBox(area, ID_FIX_SIZE, "fixed size");
    fixedSizeCheck->SetValue(false);
    fixedSizeCheck->SetToolTip(wxGetTranslation("Fix region size"));
    checkRow->Add(expandableCheck, 0, wxRIGHT, 5);
    checkRow->Add(fixedSizeCheck, 0, wxRIGHT, 5);
    box->Add(checkRow, 0, wxLEFT, 5);
    box->AddSpacer(5);

    // With four arguments the order is rows, columns, vertical gap, horizontal gap. The header
    // fills the first four cells, the label and three fields the other four.
    auto* grid = new wxFlexGridSizer(2, 4, 0, 3);
    // The border of 63 on the empty cell makes the first column at least that wide.
    AddAxisHeader(area, grid, wxLEFT, 63);
    grid->Add(Label(area, "Region size:"), 0, wxTOP, 3);
    // Addresses of the members, so that the loop stores each new field straight into the panel.
    // The order must match the axis names below.
    wxTextCtrl** regionTexts[3] = {&regionSizeXText, &regionSizeYText, &regionSizeZText};
    const char* axes[3] = {"X", "Y", "Z"};
    for (int k = 0; k < 3; ++k) {
      *regionTexts[k] = AddText(area, "512", wxSize(44, 23), wxString("Region size ") + axes[k] + "-axis");
      grid->Add(*regionTexts[k], 1);
    }
    box->Add(grid, 0, wxLEFT, 10);
    box->AddSpacer(5);
  }

  // Intensity normalization
  {
    wxStaticBoxSizer* box = AddBox(area, column, "Intensity normalization", 200);
    // Cells fill row by row in the order of the Add calls: blank, Min, Max, then the button and
    // its two fields. Inserting a cell shifts all that follow.
    auto* grid = new wxFlexGridSizer(2, 3, 0, 6);
    grid->Add(Label(area, ""), 0);
    grid->Add(Label(area, "Min"), 0, wxALIGN_CENTER_HORIZONTAL);
    grid->Add(Label(area, "Max"), 0, wxALIGN_CENTER_HORIZONTAL);
    grid->Add(AddButton(area, ID_NORMALIZE_FILTER, "Normalize", "Normalize volume"), 0, wxRIGHT, 5);
    // Both limits are plain text without a validator; whoever reads them has to parse them and
    // cope with an empty or non-numeric entry.
    normalizeLowerText = AddText(area, "-1000", wxSize(60, 23), "Lower level");
    normalizeUpperText = AddText(area, "1900", wxSize(59, 23), "Upper level");
    grid->Add(normalizeLowerText, 1, wxTOP, 2);
    grid->Add(normalizeUpperText, 1, wxTOP, 2);
    box->Add(grid, 0, wxLEFT, 10);
    box->AddSpacer(5);
  }

  // Filter
  {
    wxStaticBoxSizer* box = AddBox(area, column, "Filter", 200);
    // Puts a button, a label and a value control on one line. The value has proportion 1 and takes
    // the width that is left over.
    auto addRow = [&](wxButton* button, const wxString& label, int gapBeforeValue, wxWindow* value) {
      auto* row = new wxBoxSizer(wxHORIZONTAL);
      row->AddSpacer(5);
      row->Add(button, 0, wxALIGN_CENTER_VERTICAL);
      row->AddSpacer(5);
      row->Add(Label(area, label), 0, wxTOP, 5);
      row->AddSpacer(gapBeforeValue);
      row->Add(value, 1, wxTOP, 2);
      box->Add(row, 0, wxLEFT, 5);
      box->AddSpacer(5);
    };
    // The control holds whole numbers from 1 to 100, so a radius of 0 cannot be entered.
    medianRadiusSpin = new wxSpinCtrl(area, wxID_ANY, "1", wxDefaultPosition, wxSize(43, 23),
                                      wxSP_ARROW_KEYS, 1, 100, 1);
    medianRadiusSpin->SetIncrement(1);
    medianRadiusSpin->SetToolTip(wxGetTranslation("Radius"));
    addRow(AddButton(area, ID_MEDIAN_FILTER, "Denoise", "Apply median filter"), "Radius:", 5, medianRadiusSpin);
    // A text field rather than a spin control, which holds only whole numbers; a sigma such as 0.5
    // can be typed here.
    gaussianSigmaText = AddText(area, "1", wxSize(43, 23), "Sigma");
    addRow(AddButton(area, ID_GAUSSIAN_FILTER, "Smooth", "Apply gaussian filter"), "Sigma:", 7, gaussianSigmaText);
    sharpenSigmaText = AddText(area, "1", wxSize(43, 23), "Sigma");
    addRow(AddButton(area, ID_SHARPEN_FILTER, "Sharpen", "Apply unsharp mask filter"), "Sigma:", 7,
           sharpenSigmaText);
  }

  // Reformatting
  {
    wxStaticBoxSizer* box = AddBox(area, column, "Reformatting", 200);
    auto addRow = [&](wxButton* button, const wxString& word, int wordBorder, MyComboBox* combo) {
      auto* row = new wxBoxSizer(wxHORIZONTAL);
      row->AddSpacer(5);
      row->Add(button, 0, wxRIGHT, 5);
      row->Add(Label(area, word), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, wordBorder);
      row->Add(combo, 1, wxTOP, 2);
      box->Add(row, 0, wxLEFT, 5);
      box->AddSpacer(5);
    };
    // Three axes have six orders; X-Y-Z is absent because it would change nothing, which leaves
    // these five.
    axisOrderCombo = AddChoice(area, {"X-Z-Y", "Y-X-Z", "Y-Z-X", "Z-X-Y", "Z-Y-X"}, 0, wxSize(112, 25));
    axisOrderCombo->SetToolTip(wxGetTranslation("Select target axis order"));
    addRow(AddButton(area, ID_REFORMAT, "Rearrange", "Change axis"), "to", 5, axisOrderCombo);

    flipAxisCombo = AddChoice(area, {"X-axis", "Y-axis", "Z-axis"}, 0, wxSize(112, 25));
    flipAxisCombo->SetToolTip(wxGetTranslation("Select flip axis"));
    addRow(AddButton(area, ID_MIRROR, "Flip", "Flip the volume in the selected axis"), "in", 6, flipAxisCombo);

    // The helper fills an array while the panel has separate members, so the pointers are copied
    // over afterwards; without the copies the members would stay null.
    wxTextCtrl* voxelTexts[3];
    AddAxisRows(area, box, AddButton(area, ID_SET_VOXEL_SIZE, "Set spacing", "Set voxel size"), voxelTexts, "1",
                "Voxel size ");
    voxelSizeXText = voxelTexts[0];
    voxelSizeYText = voxelTexts[1];
    voxelSizeZText = voxelTexts[2];
    wxTextCtrl* originTexts[3];
    AddAxisRows(area, box, AddButton(area, ID_SET_ORIGIN, "Set origin", "Set origin"), originTexts, "0", "Origin ");
    originXText = originTexts[0];
    originYText = originTexts[1];
    originZText = originTexts[2];
  }

  // Resampling
  {
    wxStaticBoxSizer* box = AddBox(area, column, "Resampling", 200);
    // These fields share the tooltips of the "Set spacing" fields but are separate controls, so
    // typing in one group leaves the other alone.
    wxTextCtrl* spacingTexts[3];
    AddAxisRows(area, box, AddButton(area, ID_RESAMPLE, "Resample", "Resample volume"), spacingTexts, "1",
                "Voxel size ");
    resampleSpacingXText = spacingTexts[0];
    resampleSpacingYText = spacingTexts[1];
    resampleSpacingZText = spacingTexts[2];

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddSpacer(5);
    row->Add(Label(area, "Interpolator:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    // Index 1 makes "Linear" the initial choice; reordering the list means adjusting that index.
    interpolatorCombo =
        AddChoice(area, {"Nearest Neighbor", "Linear", "BSpline", "WindowedSinc"}, 1, wxSize(128, 25));
    interpolatorCombo->SetToolTip(wxGetTranslation("Select interpolator"));
    row->Add(interpolatorCombo, 1, wxTOP, 2);
    box->Add(row, 0, wxLEFT, 5);
    box->AddSpacer(5);
  }

  // Enter events do not travel up to parent windows, so the handler is bound on the scroll area
  // itself although it belongs to the panel.
  controlArea->Bind(wxEVT_ENTER_WINDOW, &QCTPanel::OnMouseEnter, this);
  // This sizer is already set, so only the fit is done anew. FitInside then takes the scrollable
  // size from the finished column; the earlier call saw it empty.
  controlArea->SetSizerAndFit(areaSizer);
  controlArea->FitInside();
}

// The controls are child windows that the toolkit destroys with their parent, so the raw pointers
// are not deleted here.
QCTPanel::~QCTPanel() = default;

void QCTPanel::OnMouseEnter(wxMouseEvent& event)
{
  TakeFocusOnPointerEntry(controlArea);
  // Passes the event on, so that other handlers for it still run.
  event.Skip();
}

bool QCTPanel::Calibrate(const itk::Image<float, 3>* volume, const itk::Image<unsigned char, 3>* mask,
                         double& slope, double& intercept)
{
  const phantom::SevenRodFit fit = phantom::FitLabelledRods(volume, mask);
  // Returning before the two assignments below is what leaves the caller's previous line intact.
  if (!fit.ok) {
    std::cout << fit.message << std::endl;
    return false;
  }
  slope = fit.slope;
  intercept = fit.intercept;
  std::cout << "Coefficient of Determination = " << fit.statistics.determination << std::endl;
  std::cout << "Coefficient of Correlation = " << fit.statistics.correlation << std::endl;
  std::cout << "Standard Error of Estimate = " << fit.statistics.standardError << std::endl;
  // Here x is an image value: a slope of 0.8 and an intercept of -5 turn 100 into 75.
  std::cout << "coefficients of f(x) = intercept + slope*x" << std::endl;
  std::cout << "slope = " << slope << std::endl;
  std::cout << "intercept = " << intercept << std::endl;
  return true;
}

void QCTPanel::NormalizeGreyscaleSlice(itk::Image<float, 3>* volume, int slice, int levels)
{
  // The null test must precede the buffer call. Testing levels < 1 matters as well: with an empty
  // reference, levels = 0 would otherwise pass the size comparison as 0 == 0.
  if (volume == nullptr || volume->GetBufferPointer() == nullptr || levels < 1 ||
      referenceHistogram.size() != static_cast<std::size_t>(levels))
    return;
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  // The negative test comes first because the cast would turn -1 into a huge number. With 30
  // slices, 0 to 29 are accepted.
  if (slice < 0 || static_cast<std::size_t>(slice) >= size[2])
    return;
  const std::size_t pixels = size[0] * size[1];
  // Values lie with x fastest, then y, then z, so a slice is one unbroken run: at 512 x 512
  // pixels, slice 3 starts at value 786432. This relies on the buffer holding the whole volume.
  float* values = volume->GetBufferPointer() + static_cast<std::size_t>(slice) * pixels;
  // Taken before the values are overwritten, so the member describes the slice as it was before
  // matching. A second call on the same slice starts from the matched values.
  sliceHistogram = CumulativeHistogram(values, pixels, levels);
  ApplyLevelMap(values, pixels, MatchLevels(sliceHistogram, referenceHistogram));
}

void QCTPanel::OnSelectPhantomPoint(wxCommandEvent& /*event*/)
{
  if (phantomPointButton == nullptr)
    return;
  // The label itself is the state, compared untranslated. A button bearing any other text is left
  // unchanged, so it has to start as "Select" or "Cancel".
  const wxString label = phantomPointButton->GetLabel();
  if (label == "Select")
    phantomPointButton->SetLabel("Cancel");
  else if (label == "Cancel")
    phantomPointButton->SetLabel("Select");
}
