/*
 * Lays out the measuring controls in one scrolled column and handles the few events that stay
 * within the page. The constructor loads the colour bitmaps first, because the label row and the
 * hidden choosers draw on them, and then appends the label row and the 3D and 2D groups from top
 * to bottom. Measuring happens elsewhere: a button's event climbs the window tree, and the result
 * comes back through members such as report3D. Saving relies on that path, firing the 3D measure
 * itself and turning the report it leaves behind into CSV text.
 */
#include "MeasurePanel.h"

#include "AccessibleNames.h"
#include "GuiUtils.h"
#include "ExportDialogs.h"
#include "Identifiers.h"
#include "MeasureCsv.h"
#include "Messages.h"
#include "MyClasses.h"
#include "PageControls.h"
#include "PageFocus.h"
#include "Resources.h"
#include "TextNumbers.h"

#include <vtkActor.h>
#include <vtkFloatArray.h>
#include <vtkPolyData.h>
#include <vtkXYPlotActor.h>

#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/ffile.h>
#include <wx/html/htmlwin.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <iostream>

// The table is needed because label order differs from bitmap order: position 4 is label 4, whose
// colour is kSwatchBlue, index 1 in colourBitmaps.
int SwatchForLabelChoice(int position)
{
  // The mask's colours of labels 1 to 8; "All" shows the first label's.
  static const int swatches[9] = {kSwatchRed,    kSwatchRed,   kSwatchGreen, kSwatchOrange, kSwatchBlue,
                                  kSwatchYellow, kSwatchPurple, kSwatchTeal, kSwatchPink};
  // Also catches wxNOT_FOUND, the -1 a chooser reports when nothing is selected.
  if (position < 0 || position > 8)
    return -1;
  return swatches[position];
}

MeasurePanel::MeasurePanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE)
{
  scrolledArea = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(250, -1), wxHSCROLL | wxVSCROLL);
  scrolledArea->SetScrollRate(10, 10);
  auto* pageSizer = new wxBoxSizer(wxVERTICAL);
  pageSizer->Add(scrolledArea, 1, wxEXPAND);
  auto* areaSizer = new wxBoxSizer(wxHORIZONTAL);
  columnSizer = new wxBoxSizer(wxVERTICAL);
  areaSizer->Add(columnSizer, 1);

  // The empty handler does not skip the event, which keeps the scrolled window from jumping to
  // whichever child gains the focus.
  scrolledArea->Bind(wxEVT_CHILD_FOCUS, [](wxChildFocusEvent&) {});
  // Command events climb from a button to its ancestors, so binding on the panel is enough. The
  // Measure ids are not bound here and travel on to the parents.
  Bind(wxEVT_BUTTON, &MeasurePanel::OnSaveAs, this, ID_MEASURE_SAVE_3D);
  columnSizer->AddSpacer(10);

  // Must be filled before the Build calls below, which index it while creating the choosers and
  // swatches. The order has to follow MeasureSwatch, or labels would show the wrong colour.
  colourBitmaps = {
      CreateBitmapFromPngResource(PNG_RESOURCE(swatch_red)),    CreateBitmapFromPngResource(PNG_RESOURCE(swatch_blue)),
      CreateBitmapFromPngResource(PNG_RESOURCE(swatch_green)),  CreateBitmapFromPngResource(PNG_RESOURCE(swatch_orange)),
      CreateBitmapFromPngResource(PNG_RESOURCE(swatch_yellow)), CreateBitmapFromPngResource(PNG_RESOURCE(swatch_purple)),
      CreateBitmapFromPngResource(PNG_RESOURCE(swatch_teal)),   CreateBitmapFromPngResource(PNG_RESOURCE(swatch_pink)),
      CreateBitmapFromPngResource(PNG_RESOURCE(swatch_white)),  CreateBitmapFromPngResource(PNG_RESOURCE(swatch_black)),
  };

  // Each of the first three calls appends to columnSizer, so their order is the order on the page.
  BuildLabelRow();
  BuildGroup("3D volumetric measurements", ID_MEASURE_3D, true);
  BuildGroup("2D measurements from X-Y slice", ID_MEASURE_2D, false);
  BuildCommandFields();

  // Mouse enter events do not climb to parent windows, so this is bound on the scrolled area
  // itself and not on the panel.
  scrolledArea->Bind(wxEVT_ENTER_WINDOW, &MeasurePanel::OnMouseEnter, this);

  scrolledArea->SetSizer(areaSizer);
  // Sets the scrollable size from what the sizer needs, so it has to come after all rows are in
  // place.
  areaSizer->FitInside(scrolledArea);
  SetSizer(pageSizer);
}

// The control pointers need no delete: wxWidgets destroys child windows together with their
// parent.
MeasurePanel::~MeasurePanel() = default;

void MeasurePanel::BuildLabelRow()
{
  wxWindow* area = scrolledArea;
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(NewPageLabel(area, "Label:"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
  labelCombo = new wxBitmapComboBox(area, ID_MEASURE_LABEL, "All", wxDefaultPosition, wxSize(76, -1));
  labelCombo->SetToolTip("Set lable color");
  FillLabelChoices(labelCombo);
  Bind(wxEVT_COMBOBOX, &MeasurePanel::OnLabelChangedBone, this, ID_MEASURE_LABEL);
  row->Add(labelCombo, 0, wxALIGN_CENTER_VERTICAL);
  row->AddSpacer(5);
  // Starts red to agree with "All", the entry FillLabelChoices has just selected; from then on
  // OnLabelChangedBone keeps the two in step.
  labelSwatch = new MyBitmapButton(area, wxID_ANY, colourBitmaps[kSwatchRed], wxDefaultPosition, wxSize(21, 21),
                                   wxBORDER_SIMPLE);
  SetAccessibleName(labelSwatch, "Label colour");
  row->Add(labelSwatch, 0, wxALIGN_CENTER_VERTICAL);
  row->AddSpacer(5);
  row->Add(NewPageLabel(area, "Unit:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  unitText = new wxTextCtrl(area, wxID_ANY, "mm", wxDefaultPosition, wxSize(38, -1));
  SetAccessibleName(unitText, "Unit");
  row->Add(unitText, 0, wxALIGN_CENTER_VERTICAL);
  columnSizer->Add(row, 0, wxEXPAND);
  columnSizer->AddSpacer(5);
}

void MeasurePanel::FillLabelChoices(wxBitmapComboBox* combo)
{
  // Inserted one by one at the front, so the list reads "All", "1", ..., "8".
  const char* texts[9] = {"All", "1", "2", "3", "4", "5", "6", "7", "8"};
  // Every insertion at index 0 pushes the earlier entries down, so "8" goes in first and "All"
  // last. Positions 0 to 8 are all inside the swatch table, so the cast never sees -1.
  for (int position = 8; position >= 0; --position)
    combo->Insert(texts[position], colourBitmaps[static_cast<size_t>(SwatchForLabelChoice(position))], 0);
  // Selecting from code fires no combo box event, so the swatch beside a chooser is not updated by
  // this call.
  combo->SetSelection(0);
}

// The flag threeD picks the row table, the result view to fill and the id of the save button;
// commandId is what the Measure button sends.
void MeasurePanel::BuildGroup(const wxString& title, int commandId, bool threeD)
{
  wxWindow* area = scrolledArea;
  struct Row {
    const char* label;
    bool checked;
    const char* tooltip;
    const char* showTooltip;  // null: the row has no "Show" button
    // Address of the panel's own pointer, through which addRow stores the new check box. A row
    // added to a table therefore needs a member to point at.
    wxCheckBox** member;
  };
  const Row rows3D[] = {
      {"volumes", true, "Measure volumes", nullptr, &volumesCheck},
      {"shape parameters", false, "Measure shape parameters", nullptr, &shapeCheck},
      {"connectivity", false, "Measure connectivity", nullptr, &connectivityCheck},
      {"anisotropy", false, "Measure anisotropy", "Show thickness map", &anisotropyCheck},
      {"fractal dimension", false, "Measure fractal dimension", nullptr, &fractalDimensionCheck},
      {"star volume", false, "Measure star volume", nullptr, &starVolumeCheck},
      {"thickness", false, "Measure thickness", "Show thickness map", &thicknessCheck},
      {"spacing", false, "Measure anisotropy", "Show spacing map", &spacingCheck},
  };
  const Row rows2D[] = {
      {"areas", true, "Measure areas", nullptr, &areasCheck2D},
      {"perimeter", false, "Measure perimeter", "Show perimeter", &perimeterCheck2D},
      {"anisotropy", false, "Measure anisotropy", "Show thickness map", &anisotropyCheck2D},
      {"fractal dimension", false, "Measure fractal dimension", nullptr, &fractalDimensionCheck2D},
      {"star area", false, "Measure star area", nullptr, &starAreaCheck2D},
      {"thickness", false, "Measure thickness", "Show thickness map", &thicknessCheck2D},
      {"spacing", false, "Measure anisotropy", "Show spacing map", &spacingCheck2D},
  };

  auto* box = new wxStaticBox(area, wxID_ANY, title, wxDefaultPosition, wxSize(180, -1));
  auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
  auto addRow = [&](const Row& row) {
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    auto* check = new wxCheckBox(area, wxID_ANY, row.label, wxDefaultPosition, wxSize(-1, 19));
    check->SetValue(row.checked);
    check->SetToolTip(row.tooltip);
    *row.member = check;
    line->Add(check, 0, wxALIGN_CENTER_VERTICAL);
    // Takes up the free width, so a button that follows sits at the right edge.
    line->AddStretchSpacer();
    if (row.showTooltip != nullptr) {
      // The "Show" buttons reach the report's handler but stay disabled: nothing enables them.
      wxButton* show = NewPageButton(area, ID_MEASURE_3D, "Show", wxSize(40, 19), row.showTooltip);
      show->Disable();
      line->Add(show, 0, wxALIGN_CENTER_VERTICAL);
    }
    group->Add(line, 0, wxEXPAND);
  };
  if (threeD)
    for (const Row& row : rows3D)
      addRow(row);
  else
    for (const Row& row : rows2D)
      addRow(row);

  auto* view = new wxHtmlWindow(area, wxID_ANY, wxDefaultPosition, wxSize(50, 120), wxHW_DEFAULT_STYLE | wxBORDER_SIMPLE,
                                threeD ? "htmlWindow" : "htmlWindow2D");
  (threeD ? resultView3D : resultView2D) = view;
  group->Add(view, 0, wxEXPAND);

  auto* commands = new wxBoxSizer(wxHORIZONTAL);
  commands->Add(NewPageButton(area, commandId, "Measure", wxSize(60, -1), "Calculate"));
  commands->AddStretchSpacer();
  commands->Add(NewPageButton(area, threeD ? ID_MEASURE_SAVE_3D : commandId, "Save as", wxSize(60, -1),
                              "Save measured values as csv file"));
  group->Add(commands, 0, wxEXPAND | wxTOP, 5);

  columnSizer->Add(group, 0, wxEXPAND);
  columnSizer->AddSpacer(5);
}

// The controls are created with their starting values, hidden and left out of every sizer, so they
// take no room. They must still exist, as code such as ConvertHUToBMD reads them without a null
// test.
void MeasurePanel::BuildCommandFields()
{
  wxWindow* area = scrolledArea;
  auto check = [area](const char* label) {
    auto* box = new wxCheckBox(area, wxID_ANY, label);
    box->Hide();
    return box;
  };
  auto field = [area](const char* value) {
    auto* text = new wxTextCtrl(area, wxID_ANY, value);
    text->Hide();
    return text;
  };
  maskOnlyCheck = check("mask only");
  bvfMaskCheck = check("mask");
  bvfThresholdCheck = check("threshold");
  bvfCalibratedCheck = check("calibrated");
  maskedMeanResultText = field("");
  bvfThresholdText = field("0");
  bvfResultText = field("");
  maskedMeanLabelText = field("1");
  daResultText = field("");
  vbmdResultText = field("");
  sdResultText = field("");
  // Intercept 0 and slope 1 make the conversion an identity until other values are entered: 250
  // stays 250.
  calibrationInterceptText = field("0");
  calibrationSlopeText = field("1");
  calibrationHUText = field("");
  calibrationBMDText = field("");
  thicknessMeanText = field("");
  thicknessSDText = field("");
  spacingMeanText = field("");
  spacingSDText = field("");
  trabecularNumberText = field("");
  vertexMeanText = field("");
  vertexSDText = field("");
  vertexBMDMeanText = field("");
  vertexBMDSDText = field("");
  // Histomorphometry: the osteoid label and two spare labels, the contour smoothing and the results.
  for (wxBitmapComboBox** combo : {&labelCombo2, &labelCombo3, &labelCombo4}) {
    *combo = new wxBitmapComboBox(area, wxID_ANY, "All", wxDefaultPosition, wxSize(76, -1));
    FillLabelChoices(*combo);
    (*combo)->Hide();
  }
  smoothingWeightText = field("0.5");
  smoothingIterationsText = field("0");
  // Iterating by reference is essential: a copy of each pointer would leave the array full of
  // nulls.
  for (wxTextCtrl*& box : areaResultTexts)
    box = field("");
  // Tissue measures: the swatches of the three tissue choosers and the results.
  for (MyBitmapButton** swatch : {&osteoidSwatch, &adiposeSwatch, &osteocytesSwatch}) {
    *swatch = new MyBitmapButton(area, wxID_ANY, colourBitmaps[kSwatchRed], wxDefaultPosition, wxSize(21, 21),
                                 wxBORDER_SIMPLE);
    (*swatch)->Hide();
  }
  for (wxTextCtrl*& box : parameterResultTexts)
    box = field("");
  fractalDimensionText = field("");
  // The default lies inside the range of 7 to 100000 that BVF accepts.
  bvfBinsText = field("100");
  marrowStarVolumeText = field("");
  boneStarVolumeText = field("");
}

void MeasurePanel::OnMouseEnter(wxMouseEvent& event)
{
  TakeFocusOnPointerEntry(scrolledArea);
  // Lets other handlers, and the window's own default processing, see the event too.
  event.Skip();
}

// Measures first and asks for a file name second, so no dialog appears when there is nothing to
// save.
void MeasurePanel::OnSaveAs(wxCommandEvent& /*event*/)
{
  // The report is the main window's "Measure", reached the way the button reaches it.
  report3D.clear();
  wxCommandEvent measure(wxEVT_BUTTON, ID_MEASURE_3D);
  measure.SetEventObject(this);
  // ProcessEvent returns only after the handler has run, so report3D can be tested on the next
  // line. Queuing the event instead would find it still empty.
  GetEventHandler()->ProcessEvent(measure);
  if (report3D.empty())
    return;
  const wxString path = AskSaveFile(this, questions, "CSV files (*.csv)|*.csv");
  // An empty path means no file was chosen; the new report stays in report3D.
  if (path.empty())
    return;
  const auto redirect = RedirectOutputTo(logTarget);
  const std::string csv = ReportAsCsv(std::string(report3D.utf8_str()));
  // Mode "w" replaces an existing file, and as text mode it writes line ends in the platform's
  // form.
  wxFFile file(path, "w");
  // The tests run left to right and stop at the first failure. Close is checked as well because
  // buffered data may reach the disk only then, so a full disk can show up as late as this.
  if (!file.IsOpened() || file.Write(csv.data(), csv.size()) != csv.size() || !file.Close()) {
    std::cout << "The measured values could not be written to " << path << std::endl;
    return;
  }
  std::cout << "Measured values saved to " << path << std::endl;
}

void MeasurePanel::ConvertHUToBMD(wxCommandEvent& /*event*/)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "ConvertHUToBMD" << std::endl;
  const double slope = ReadDecimal(calibrationSlopeText->GetValue().ToStdString());
  const double intercept = ReadDecimal(calibrationInterceptText->GetValue().ToStdString());
  const double hu = ReadDecimal(calibrationHUText->GetValue().ToStdString());
  // With slope 0.5, intercept 5 and a CT value of 100 the result is 55, shown as 55.000000. The
  // sum is formed in double and rounded to float only for display.
  const auto bmd = static_cast<float>(slope * hu + intercept);
  calibrationBMDText->SetValue(wxString::Format("%f", bmd));
}

// Choosing "3" gives position 3, then kSwatchOrange, then colourBitmaps[3].
void MeasurePanel::OnLabelChangedBone(wxCommandEvent& /*event*/)
{
  const auto redirect = RedirectOutputTo(logTarget);
  const int swatch = SwatchForLabelChoice(labelCombo->GetSelection());
  // Without a valid selection the button keeps its last colour, and -1 never becomes a huge index
  // through the cast below.
  if (swatch < 0)
    return;
  labelSwatch->SetBitmapLabel(colourBitmaps[static_cast<size_t>(swatch)]);
  labelSwatch->SetBitmapPosition(wxLEFT);
  labelSwatch->Refresh();
}
