// Layout of the main window: notebooks, tool pages, view grid, view strips and the render views.
#include "Vexalo.h"

#include "AccessibleNames.h"
#include "ArtificialIntelligencePanel.h"
#include "DataLoader.h"
#include "DrawMemory.h"
#include "GuiUtils.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "InfoPanel.h"
#include "MeasurePanel.h"
#include "MyClasses.h"
#include "QCTPanel.h"
#include "RegisterPanel.h"
#include "SegmentPanel.h"
#include "SnapshotNames.h"
#include "SplitterStart.h"
#include "StripMoreButton.h"
#include "TilingPanel.h"
#include "ViewPanel.h"
#include "wxVTKRenderWindowInteractor.h"

#include <vtkNew.h>
#include <vtkObject.h>
#include <vtkPNGWriter.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkWindowToImageFilter.h>

#include <wx/clrpicker.h>
#include <wx/filefn.h>

namespace {
// Builds the main window's widget tree, places a VTK render window in each of its four views and
// saves a view's picture as a file. ConstructGUI has to run before ConstructVTK, which needs its
// parent panels and reads its view settings; ConstructGUI2 rearranges the finished cells for the
// chosen layout. The per-view arrays share one index: 0 to 2 are the slice views and 3 is the 3D
// view. EnsureVTKWindowsPrimed gives undrawn windows their first render, and DestroyVTK drops the
// frame's references to the renderers. Windows belong to their wxWidgets parents, so the pointers
// kept here are not deleted here.
constexpr long kClip = wxCLIP_CHILDREN | wxCLIP_SIBLINGS;
}

// Works from the outside in, because a wxWidgets child needs its parent at construction. The
// frame's fileMenu and the strip bitmaps must already exist, since they are used on the way.
void MyFrame::ConstructGUI()
{
  mainPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);

  viewSplitter = new wxSplitterWindow(mainPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                      wxSP_LIVE_UPDATE | wxSP_3DSASH | kClip);
  pageSplitter = new wxSplitterWindow(mainPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                      wxSP_LIVE_UPDATE | wxSP_3DSASH | kClip);
  for (auto* splitter : {viewSplitter, pageSplitter}) {
    // A minimum above zero stops the user from dragging the sash to the edge, which would unsplit
    // the window and hide a pane.
    splitter->SetMinimumPaneSize(1);
    // Gravity 1.0 gives all height gained or lost in a resize to the upper pane, so the lower one
    // keeps its size.
    splitter->SetSashGravity(1.0);
  }

  // kClip keeps a parent's background repaint from drawing over its children and siblings, which
  // would show as flicker while a sash is dragged.
  const long notebookStyle = wxNB_TOP | wxBORDER_NONE | kClip;
  upperNotebook = new MyNotebook(pageSplitter, ID_UPPER_NOTEBOOK, wxDefaultPosition, wxSize(260, -1), notebookStyle,
                                 "notebook");
  lowerNotebook = new MyNotebook(pageSplitter, wxID_ANY, wxDefaultPosition, wxSize(260, -1), notebookStyle,
                                 "notebook");
  SetAccessibleName(upperNotebook, "Upper tool pages");
  SetAccessibleName(lowerNotebook, "Lower tool pages");
  upperNotebook->SetPadding(wxSize(8, -1));
  lowerNotebook->SetPadding(wxSize(8, -1));

  processPanel = new QCTPanel(upperNotebook, false);
  segmentPanel = new SegmentPanel(upperNotebook, false);
  GenerateLookUpTableMask();
  segmentPanel->SetLabels(lookupTableMask);
  segmentPanel->UpdateLabelColor(lookupTableMask);

  histologyPanel = new HistologyPanel(upperNotebook);
  tilingPanel = new TilingPanel(upperNotebook);
  registerPanel = new RegisterPanel(upperNotebook);
  registerPanel->Hide();

  infoPanel = new InfoPanel(lowerNotebook);
  aiPanel = new ArtificialIntelligencePanel(lowerNotebook);
  viewPanel = new ViewPanel(lowerNotebook);
  measurePanel = new MeasurePanel(lowerNotebook);
  measurePanel->Hide();

  upperNotebook->AddPage(processPanel, "Process", false);
  upperNotebook->AddPage(segmentPanel, "Segment", false);
  // These three are children of the notebook but not pages of it, so page switching does not
  // manage their visibility. Left shown, they would lie over the real pages.
  histologyPanel->Hide();
  tilingPanel->Hide();
  registerPanel->Hide();

  // Page numbers follow the AddPage calls, not the order of construction: View is page 0 here
  // although infoPanel was created first, and ChangeSelection(0) below relies on that.
  lowerNotebook->AddPage(viewPanel, "View", false);
  measurePanel->Hide();
  lowerNotebook->AddPage(infoPanel, "Info", false);
  lowerNotebook->AddPage(aiPanel, "API", false);

  // Selected without page-change events: nothing that a page change starts may
  // run before the render views exist.
  upperNotebook->ChangeSelection(0);
  lowerNotebook->ChangeSelection(0);

  outputPanel = new wxPanel(viewSplitter, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | kClip);
  outputPane = new wxRichTextCtrl(outputPanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxRE_READONLY | wxRE_MULTILINE | wxBORDER_SIMPLE | kClip);
  outputPane->SetMargins(8, 5);
  auto* outputSizer = new wxBoxSizer(wxVERTICAL);
  outputSizer->Add(outputPane, 1, wxEXPAND);
  outputPanel->SetSizer(outputSizer);
  outputPanel->Layout();
  outputPane->SetEditable(false);
  ExposePaneTextToScreenReaders(outputPane, "Output");

  imageNotebook = new MyNotebook(viewSplitter, ID_IMAGE_NOTEBOOK, wxDefaultPosition, wxDefaultSize,
                                 wxNB_TOP | wxBORDER_NONE, "notebook");
  SetAccessibleName(imageNotebook, "Images");

  viewArea = new wxPanel(imageNotebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | kClip);
  timeStrip = new wxPanel(viewArea, wxID_ANY, wxDefaultPosition, wxSize(-1, 24), wxBORDER_SIMPLE | kClip);

  timeScrollBar = new MyScrollBar(timeStrip, ID_TIME_SCROLLBAR, wxDefaultPosition, wxSize(-1, 18), wxSB_HORIZONTAL);
  // With a thumb of 1 and a range of 100 the positions run from 0 to 99; a page step moves by 10.
  timeScrollBar->SetScrollbar(0, 1, 100, 10);
  SetAccessibleName(timeScrollBar, "Time point");
  timePlayToggle = new MyBitmapToggleButton(timeStrip, ID_PLAY_TIME, bmpPlay, wxDefaultPosition, wxSize(25, 22),
                                            wxBU_AUTODRAW);
  timePlayToggle->SetToolTip(wxGetTranslation("Scroll through time"));
  MakeGtkButtonTight(timePlayToggle, "tight-toggle");
  // A sizer gives no room to a hidden window, so the grid gets the strip's height until the strip
  // is shown. The two time sequence menu items are disabled along with it.
  timeStrip->Hide();
  fileMenu->Enable(ID_SAVE_TIME_SEQUENCE, false);
  fileMenu->Enable(ID_SAVE_TIME_SEQUENCE_MASK, false);
  auto* timeSizer = new wxBoxSizer(wxHORIZONTAL);
  timeSizer->AddSpacer(2);
  timeSizer->Add(timePlayToggle, 0, 0);
  timeSizer->AddSpacer(3);
  // The 2 px on top centre the 18 px bar beside the 22 px button: (22 - 18) / 2 = 2.
  timeSizer->Add(timeScrollBar, 1, wxTOP, 2);
  timeSizer->AddSpacer(3);
  timeStrip->SetSizer(timeSizer);

  viewGridPanel = new wxPanel(viewArea, ID_VIEW_GRID, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE | kClip);
  auto* areaSizer = new wxBoxSizer(wxVERTICAL);
  areaSizer->Add(viewGridPanel, 1, wxEXPAND);
  areaSizer->Add(-1, 1);
  areaSizer->Add(timeStrip, 0, wxEXPAND);
  viewArea->SetSizer(areaSizer);

  imageNotebook->AddPage(viewArea, "Main", false);
  // A negative sash position is measured from the bottom, so the output pane starts 120 px high.
  viewSplitter->SplitHorizontally(imageNotebook, outputPanel, -120);
  KeepLowerPaneHeight(viewSplitter, 120, 120);
  imageNotebook->ChangeSelection(0);

  const int holderIds[4] = {ID_VIEW_HOLDER1, ID_VIEW_HOLDER2, ID_VIEW_HOLDER3, ID_VIEW_HOLDER4};
  // Nesting per view, outermost first: viewGridPanel, viewCell, then viewStrip above viewHolder.
  // The holder contains viewParent, which later receives the render window, and for slice views
  // the scroll bar at its right.
  for (int v = 0; v < 4; ++v)
    viewCell[v] = new wxPanel(viewGridPanel, wxID_ANY, wxDefaultPosition, wxSize(375, -1), wxBORDER_NONE | kClip);
  for (int v = 0; v < 4; ++v)
    viewStrip[v] = new wxPanel(viewCell[v], wxID_ANY, wxDefaultPosition, wxSize(-1, 23), wxBORDER_NONE | kClip);
  for (int v = 0; v < 4; ++v) {
    viewHolder[v] = new wxPanel(viewCell[v], holderIds[v], wxDefaultPosition, wxSize(375, -1), wxBORDER_NONE | kClip);
    auto* cellSizer = new wxBoxSizer(wxVERTICAL);
    cellSizer->Add(viewStrip[v], 0, wxEXPAND);
    cellSizer->Add(viewHolder[v], 1, wxEXPAND);
    viewCell[v]->SetSizer(cellSizer);
  }
  for (int v = 0; v < 4; ++v)
    viewParent[v] = new wxPanel(viewHolder[v], wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE | kClip);

  // Created with a row gap of 2 and then set to -2: with the 2 px cell borders
  // that leaves 2 px between the rows and 4 px between the columns.
  viewGridSizer = new wxGridSizer(2, 2, 2, 0);
  for (int v = 0; v < 4; ++v)
    viewGridSizer->Add(viewCell[v], 1, wxEXPAND | wxALL, 2);
  viewGridSizer->SetVGap(-2);
  viewGridPanel->SetSizer(viewGridSizer);

  const int scrollIds[3] = {ID_SCROLLBAR1, ID_SCROLLBAR2, ID_SCROLLBAR3};
  for (int v = 0; v < 3; ++v) {
    sliceScrollBar[v] = new MyScrollBar(viewHolder[v], scrollIds[v], wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
    // Range 1 with thumb 1 leaves 0 as the sole position, a neutral state while no slices are
    // known; the bar is disabled as well.
    sliceScrollBar[v]->SetScrollbar(0, 1, 1, 10);
    sliceScrollBar[v]->Disable();
    SetAccessibleName(sliceScrollBar[v], wxString::Format("Slice of view %d", v + 1));
  }
  for (int v = 0; v < 4; ++v) {
    auto* holderSizer = new wxBoxSizer(wxHORIZONTAL);
    holderSizer->Add(viewParent[v], 1, wxEXPAND);
    // sliceScrollBar has entries for the slice views alone, so index 3 must not be read. In the 3D
    // view viewParent takes the holder's full width.
    if (v < 3)
      holderSizer->Add(sliceScrollBar[v], 0, wxEXPAND);
    viewHolder[v]->SetSizer(holderSizer);
  }

  for (int v = 0; v < 3; ++v)
    BuildSliceViewStrip(v);
  Build3DViewStrip();

  pageSplitter->SplitHorizontally(upperNotebook, lowerNotebook, -462);
  KeepLowerPaneHeight(pageSplitter, 462, 120);

  // Proportion 0 keeps the tool pages at their own width, while proportion 1 hands the remaining
  // width to the views.
  mainPanelSizer = new wxBoxSizer(wxHORIZONTAL);
  mainPanelSizer->Add(pageSplitter, 0, wxEXPAND | wxLEFT | wxBOTTOM, 2);
  mainPanelSizer->Add(viewSplitter, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2);
  mainPanel->SetSizer(mainPanelSizer);

  const wxColour pageColour = upperNotebook->GetBackgroundColour();
  // The element type is spelled out because the panels are pointers to different classes, from
  // which a plain braced list could not deduce a common type.
  for (wxWindow* w : std::initializer_list<wxWindow*>{processPanel, segmentPanel, viewPanel, measurePanel, infoPanel,
                                                      aiPanel, histologyPanel, tilingPanel, registerPanel, timeStrip,
                                                      viewGridPanel})
    w->SetBackgroundColour(pageColour);

  Centre(wxBOTH);
  viewGridPanel->Show();

  // Sections are loaded without colour normalisation unless a command asks for it.
  histologyPanel->normalizeColors = false;
  tilingPanel->normalizeColors = false;
}

// Rebuilds the grid from viewLayout: 1 to 4 show a single cell, 5 shows all four as 2 by 2. For
// example, 3 gives shown = 2, the third slice view. With a value outside 1 to 5 the cells are
// detached and none is added back.
void MyFrame::ConstructGUI2()
{
  // Detach takes a cell out of the sizer without destroying it. For a cell that a single-view
  // layout had already left out it does nothing, so any layout can follow any other.
  for (auto* cell : viewCell)
    viewGridSizer->Detach(cell);
  if (viewLayout == 5) {
    viewGridSizer->SetRows(2);
    viewGridSizer->SetCols(2);
  } else {
    viewGridSizer->SetRows(1);
    viewGridSizer->SetCols(1);
  }
  if (viewLayout >= 1 && viewLayout <= 4) {
    const int shown = viewLayout - 1;
    viewGridSizer->Add(viewCell[shown], 0, wxEXPAND | wxALL, 2);
    // Cells that are out of the sizer keep their old place and size, so they must be hidden or
    // they could cover the one shown.
    for (int v = 0; v < 4; ++v)
      viewCell[v]->Show(v == shown);
    // Render windows are created in ConstructVTK, not together with the cells, hence the null
    // test.
    if (viewWindow[shown] != nullptr)
      viewWindow[shown]->SetFocus();
  } else if (viewLayout == 5) {
    for (auto* cell : viewCell) {
      viewGridSizer->Add(cell, 1, wxEXPAND | wxALL, 2);
      // Undoes the hiding done by an earlier single-view layout; adding a cell to the sizer does
      // not show it.
      cell->Show();
    }
  }
  // The crosshairs are drawn in display pixels of the views' new sizes.
  Refresh();
  DrawCrosshairs();
  Render();
}

namespace {

// The new button needs no stored pointer, as the strip is its parent and deletes it. The order of
// leaveFirst matters: its first entry is the first to move into the menu when space runs out.
void AddMoreButton(wxPanel* strip, wxSizer* group, const wxString& name, std::vector<wxWindow*> leaveFirst)
{
  auto* more = new StripMoreButton(strip, group, std::move(leaveFirst));
  MakeGtkButtonTight(more, "tight-toggle");
  SetAccessibleName(more, name);
}

}  // namespace

// The border is a gap on the right side, and 0 means none: the maximize button passes 0 to sit
// directly against the end spacer. The tooltip is given untranslated and looked up here.
MyBitmapButton* MyFrame::AddStripButton(wxPanel* strip, wxSizer* group, int id, const wxBitmap& picture,
                                        const wxString& tooltip, int border)
{
  auto* button = new MyBitmapButton(strip, id, picture, wxDefaultPosition, wxSize(25, 22), wxBU_AUTODRAW);
  button->SetToolTip(wxGetTranslation(tooltip));
  group->Add(button, 0, border > 0 ? wxRIGHT : 0, border);
  return button;
}

// A new toggle starts unpressed, so SetValue is needed for the pressed case alone. Unlike
// AddStripButton, the 1 px gap on the right is fixed.
MyBitmapToggleButton* MyFrame::AddStripToggle(wxPanel* strip, wxSizer* group, int id, const wxBitmap& picture,
                                              const wxString& tooltip, bool pressed)
{
  auto* toggle = new MyBitmapToggleButton(strip, id, picture, wxDefaultPosition, wxSize(25, 22), wxBU_AUTODRAW);
  toggle->SetToolTip(wxGetTranslation(tooltip));
  if (pressed)
    toggle->SetValue(true);
  group->Add(toggle, 0, wxRIGHT, 1);
  return toggle;
}

// Strip of slice view `v` (0 to 2): toggles on the left, plain buttons and a
// 17 px gap over the slice scroll bar on the right.
void MyFrame::BuildSliceViewStrip(int v)
{
  static const int movieIds[3] = {ID_MOVIE1, ID_MOVIE2, ID_MOVIE3};
  static const int snapshotIds[3] = {ID_SNAPSHOT1, ID_SNAPSHOT2, ID_SNAPSHOT3};
  static const int saveIds[3] = {ID_SAVE_SLICE1, ID_SAVE_SLICE2, ID_SAVE_SLICE3};
  // The fit ids are shifted by one against the other tables: view 0 uses ID_FIT2, because ID_FIT1
  // belongs to the 3D view. Deriving one id from another by index would therefore go wrong.
  static const int fitIds[3] = {ID_FIT2, ID_FIT3, ID_FIT4};
  static const int maximizeIds[3] = {ID_MAXIMIZE1, ID_MAXIMIZE2, ID_MAXIMIZE3};
  static const int crossIds[3] = {ID_CROSSHAIR1, ID_CROSSHAIR2, ID_CROSSHAIR3};
  static const int maskIds[3] = {ID_HIDE_MASK1, ID_HIDE_MASK2, ID_HIDE_MASK3};
  static const int shapeIds[3] = {ID_SHAPE1, ID_SHAPE2, ID_SHAPE3};
  static const int playIds[3] = {ID_PLAY_SLICES1, ID_PLAY_SLICES2, ID_PLAY_SLICES3};

  wxPanel* strip = viewStrip[v];
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxHORIZONTAL);
  auto* right = new wxBoxSizer(wxHORIZONTAL);
  // The left group has proportion 1 and absorbs the spare width, which pushes the right group to
  // the strip's end.
  sizer->Add(left, 1, wxRIGHT, 0);
  sizer->Add(right, 0, wxEXPAND | wxRIGHT, 0);

  // A braced list is evaluated from left to right, so its order is also the order on screen. The
  // positions are used again for the more button: plain[0] (movie) leaves first, then plain[2]
  // (save) before plain[1] (snapshot). Reordering entries here means adjusting that list too.
  wxWindow* plain[5] = {
      AddStripButton(strip, right, movieIds[v], bmpMovie, "Make movie", 1),
      AddStripButton(strip, right, snapshotIds[v], bmpSnapshot, "Snapshot", 1),
      AddStripButton(strip, right, saveIds[v], bmpSave, "Save slice", 1),
      AddStripButton(strip, right, fitIds[v], bmpFit, "Fit", 1),
      maximizeButton[v] = AddStripButton(strip, right, maximizeIds[v], bmpMax, "Maximize", 0),
  };
  stripEndSpacer[v] = new wxPanel(strip, wxID_ANY, wxDefaultPosition, wxSize(17, -1), wxBORDER_NONE | wxCLIP_CHILDREN);
  right->Add(stripEndSpacer[v]);
  for (wxWindow* button : plain)
    MakeGtkButtonTight(button, "tight-toggle");

  crosshairToggle[v] = AddStripToggle(strip, left, crossIds[v], bmpCross, "Show/Hide crosshair", false);
  maskToggle[v] = AddStripToggle(strip, left, maskIds[v], bmpMaskSmall, "Show/Hide mask", true);
  shapeToggle[v] = AddStripToggle(strip, left, shapeIds[v], bmpShape, "Show/Hide shape", false);
  slicePlayToggle[v] = AddStripToggle(strip, left, playIds[v], bmpPlay, "Scroll through slices", false);
  for (wxWindow* toggle : {crosshairToggle[v], maskToggle[v], shapeToggle[v], slicePlayToggle[v]})
    MakeGtkButtonTight(toggle, "tight-toggle");
  strip->SetSizer(sizer);
  // In a narrow view the least used buttons go to the more button's menu first.
  AddMoreButton(strip, right, wxString::Format("More buttons of view %d", v + 1),
                {plain[0], plain[2], plain[1], slicePlayToggle[v], shapeToggle[v], crosshairToggle[v], plain[3],
                 maskToggle[v], maximizeButton[v]});
}

// Same construction as BuildSliceViewStrip, with the 3D view's own buttons and toggles.
void MyFrame::Build3DViewStrip()
{
  wxPanel* strip = viewStrip[3];
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxHORIZONTAL);
  auto* right = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(left, 1, wxRIGHT, 0);
  sizer->Add(right, 0, wxEXPAND | wxRIGHT, 0);

  // Gets its value inside the list below, so it can be used only after that list is complete.
  MyBitmapButton* fullscreen = nullptr;
  wxWindow* plain[7] = {
      AddStripButton(strip, right, ID_MOVIE4, bmpMovie, "Make movie", 1),
      AddStripButton(strip, right, ID_SNAPSHOT4, bmpSnapshot, "Snapshot", 1),
      obliqueButton = AddStripButton(strip, right, ID_OBLIQUE, bmpReslice, "Oblique view", 1),
      AddStripButton(strip, right, ID_TOGGLE_VIEW, bmpView, "Toggle view", 1),
      AddStripButton(strip, right, ID_FIT1, bmpFit, "Fit", 1),
      fullscreen = AddStripButton(strip, right, ID_FULLSCREEN3D, bmpFullscreen, "Fullscreen", 1),
      maximizeButton[3] = AddStripButton(strip, right, ID_MAXIMIZE4, bmpMax, "Maximize", 0),
  };
  // Hidden, the button takes no room in the group. It is plain[5], which is also left out of the
  // list passed to AddMoreButton.
  fullscreen->Hide();
  stripEndSpacer[3] = new wxPanel(strip, wxID_ANY, wxDefaultPosition, wxSize(17, -1), wxBORDER_NONE | wxCLIP_CHILDREN);
  right->Add(stripEndSpacer[3]);
  // The 3D view has no slice scroll bar to line up with, so its spacer is hidden and the buttons
  // reach the edge. Creating it still gives stripEndSpacer a valid pointer at index 3.
  stripEndSpacer[3]->Hide();
  for (wxWindow* button : plain)
    MakeGtkButtonTight(button, "tight-toggle");

  setCenterToggle = AddStripToggle(strip, left, ID_SET_CENTER, bmpCross, "Set center", false);
  outlineToggle = AddStripToggle(strip, left, ID_OUTLINE, bmpBoxSmall, "Show/Hide outline", true);
  planesToggle = AddStripToggle(strip, left, ID_PLANES, bmpSlices, "Show/Hide planes", true);
  shapeToggle3D = AddStripToggle(strip, left, ID_SHAPE4, bmpShape, "Show/Hide shape", true);
  volumeToggle = AddStripToggle(strip, left, ID_VOLUME_RENDERING, bmpVolume, "Show/Hide volume", false);
  rotateToggle = AddStripToggle(strip, left, ID_ROTATE, bmpRotate, "Rotate", false);
  for (wxWindow* toggle : {setCenterToggle, outlineToggle, planesToggle, shapeToggle3D, volumeToggle, rotateToggle})
    MakeGtkButtonTight(toggle, "tight-toggle");
  strip->SetSizer(sizer);
  // Order of leaving: movie, snapshot, rotate, set center, toggle view, oblique, shape, volume,
  // outline, planes, fit and finally maximize. The named members stand for their entries in plain,
  // for example obliqueButton for plain[2].
  AddMoreButton(strip, right, "More buttons of the 3D view",
                {plain[0], plain[1], rotateToggle, setCenterToggle, plain[3], obliqueButton, shapeToggle3D, volumeToggle,
                 outlineToggle, planesToggle, plain[4], maximizeButton[3]});
}

// Creates the renderers and windows first, then joins them by index once layout is done.
// Construct3DView runs before renderWindow is filled, so it cannot rely on that array.
void MyFrame::ConstructVTK()
{
  // This switch is global to VTK and silences its error messages too. Failures have to be detected
  // through return values or error codes, as TakeSnapshotOf does.
  vtkObject::GlobalWarningDisplayOff();
  for (auto& r : renderer) {
    r = vtkSmartPointer<vtkRenderer>::New();
    KeepDrawMemoryLow(r);
  }

  const int viewIds[4] = {ID_VIEW1, ID_VIEW2, ID_VIEW3, ID_VIEW4};
  for (int v = 0; v < 4; ++v)
    viewWindow[v] = new wxVTKRenderWindowInteractor(viewParent[v], viewIds[v], wxDefaultPosition, wxDefaultSize,
                                                    wxWANTS_CHARS, "panel");
  for (int v = 0; v < 4; ++v) {
    wxWindow* parent = viewParent[v];
    // A sizer that is already present is reused; setting a new one would delete it.
    if (parent->GetSizer() == nullptr)
      parent->SetSizer(new wxBoxSizer(wxVERTICAL));
    viewWindow[v]->SetMinSize(wxSize(200, 150));
    parent->GetSizer()->Add(viewWindow[v], 1, wxEXPAND, 6);
    // With this style the background is not erased ahead of painting, which avoids a flash behind
    // the rendered picture.
    parent->SetBackgroundStyle(wxBG_STYLE_PAINT);
    parent->Layout();
  }

  // The slice views react only to the main window's own handlers; the 3D view
  // gets its own interaction style.
  for (int v = 0; v < 3; ++v)
    viewWindow[v]->RemoveAllObservers();
  Construct3DView();

  Layout();
  for (int v = 0; v < 4; ++v)
    renderWindow[v] = viewWindow[v]->GetRenderWindow();

  // The check box and the colour picker below are read once, at construction. Changing them later
  // has no effect through this method.
  const bool antiAliasing = viewPanel->antiAliasingCheck->GetValue();
  for (auto& w : renderWindow)
    w->SetMultiSamples(antiAliasing ? 8 : 1);
  for (int v = 0; v < 4; ++v)
    renderWindow[v]->AddRenderer(renderer[v]);

  const wxColour background = viewPanel->backgroundColorPicker->GetColour();
  // VTK expects colour parts from 0 to 1: 255 becomes 1.0 and 128 about 0.502. The float divisor
  // matters, since in integer division 128 / 255 would be 0.
  for (auto& r : renderer)
    r->SetBackground(background.Red() / 255.0f, background.Green() / 255.0f, background.Blue() / 255.0f);
  renderer[3]->TwoSidedLightingOff();
}

// Can be called repeatedly: a window that has rendered once is not rendered again here, and views
// without a window are skipped.
void MyFrame::EnsureVTKWindowsPrimed()
{
  for (int v = 0; v < 4; ++v) {
    wxVTKRenderWindowInteractor* w = viewWindow[v];
    if (w == nullptr)
      continue;
    // Show acts on this window alone. If a parent is hidden, as with the cells of a single-view
    // layout, the view stays off screen.
    if (!w->IsShownOnScreen())
      w->Show();
    if (renderWindow[v] && renderWindow[v]->GetNeverRendered()) {
      w->Render();
      // Refresh(false) marks the window for repainting without erasing it, and Update paints it at
      // once instead of waiting for the event loop.
      w->Refresh(false);
      w->Update();
    }
  }
}

// Clearing the smart pointers releases the frame's own references. A renderer still held by its
// render window lives until that reference goes too. Code running afterwards must not use
// renderer[v].
void MyFrame::DestroyVTK()
{
  for (auto& r : renderer)
    r = nullptr;
}

// ---------------------------------------------------------------------------
// View snapshots: a copy of the view window's pixels, taken before the dialog
// opens, written as a four-channel PNG.

void MyFrame::OnTakeSnapshot1(wxCommandEvent& /*event*/) { TakeSnapshotOf(0); }
void MyFrame::OnTakeSnapshot2(wxCommandEvent& /*event*/) { TakeSnapshotOf(1); }
void MyFrame::OnTakeSnapshot3(wxCommandEvent& /*event*/) { TakeSnapshotOf(2); }
// The handler without a number serves the 3D view, index 3, while handlers 1 to 3 serve slice
// views 0 to 2.
void MyFrame::OnTakeSnapshot(wxCommandEvent& /*event*/) { TakeSnapshotOf(3); }

// Returns true only when the file was written. With no image loaded, no render window or a
// cancelled dialog it returns false silently; an unusable name or a failed write also prints a
// message.
bool MyFrame::TakeSnapshotOf(int v)
{
  if ((!imageShown && !colorImage) || !renderWindow[v])
    return false;
  // Draws the view afresh so that the copy shows its current state.
  if (viewWindow[v] != nullptr)
    viewWindow[v]->Render();
  else
    renderWindow[v]->Render();
  vtkNew<vtkWindowToImageFilter> capture;
  capture->SetInput(renderWindow[v]);
  capture->SetInputBufferTypeToRGBA();
  // Reads the back buffer, because the front buffer can contain parts of other windows lying over
  // the view.
  capture->ReadFrontBufferOff();
  // Runs the capture now. The writer later gets the output through SetInputData, which makes no
  // pipeline connection, so it would not trigger the capture itself.
  capture->Update();

  const wxString chosen = ChooseFile("Save Snapshot", "", "PNG Files (*.png)|*.png", true);
  if (chosen.empty())
    return false;
  // Stored before the name is checked, so a choice rejected below is remembered as well. From here
  // on target.path is used, not the name as chosen.
  lastDialogPath = chosen;
  const SnapshotTarget target = SnapshotTargetFor(chosen);
  if (!target.ok) {
    Print("", "", target.problem + "\n", -1);
    return false;
  }
  // The writer takes a narrow character string; an empty result is treated as a name that cannot
  // be expressed that way.
  const std::string narrow = NarrowPath(target.path);
  if (narrow.empty()) {
    Print("", "", "Snapshot not saved: the name \"" + target.path + "\" cannot be used here.\n", -1);
    return false;
  }
  vtkNew<vtkPNGWriter> writer;
  writer->SetFileName(narrow.c_str());
  writer->SetInputData(capture->GetOutput());
  writer->Write();
  // Write returns nothing, so success is tested in two ways. The error code covers a failed
  // overwrite, where an old file would still exist, and the existence test covers a file that did
  // not appear under the intended name.
  if (writer->GetErrorCode() != 0 || !wxFileExists(target.path)) {
    Print("", "", "Snapshot could not be written to " + target.path + "\n", -1);
    return false;
  }
  return true;
}
