// Which tool pages the two tool notebooks show, the output pane, and what a
// change of page does.
#include "ArtificialIntelligencePanel.h"
#include "DisplayHelpers.h"
#include "GuiUtils.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "InfoPanel.h"
#include "MeasurePanel.h"
#include "MyClasses.h"
#include "QCTPanel.h"
#include "RegisterPanel.h"
#include "SegmentPanel.h"
#include "TilingPanel.h"
#include "Vexalo.h"
#include "ViewPanel.h"

#include <wx/notebook.h>

namespace {

// Both heights are passed negated as the sash position, which the splitter then measures from its
// bottom edge: they size the lower pane.
constexpr int kLowerNotebookHeight = 375;
constexpr int kOutputPaneHeight = 120;

// A missing bar, a missing item and an item that cannot be checked all count as unchecked.
bool MenuChecked(wxMenuBar* bar, int id)
{
  wxMenuItem* item = bar != nullptr ? bar->FindItem(id) : nullptr;
  return item != nullptr && item->IsCheckable() && item->IsChecked();
}

bool MenuItemExists(wxMenuBar* bar, int id)
{
  return bar != nullptr && bar->FindItem(id) != nullptr;
}

}  // namespace

// The table is built anew on each call, so it holds the current pointers; a row may still hold a
// null page, which ShowToolPage skips.
std::vector<MyFrame::ToolPage> MyFrame::ToolPages()
{
  return {
      {ID_SELECT_QCT_PANEL, upperNotebook, processPanel, "Process"},
      {ID_SELECT_SEGMENT_PANEL, upperNotebook, segmentPanel, "Segment"},
      {ID_SELECT_HISTOLOGY_PANEL, upperNotebook, histologyPanel, "Histology"},
      {ID_SELECT_TILING_PANEL, upperNotebook, tilingPanel, "Tiling"},
      {ID_SELECT_REGISTER_PANEL, upperNotebook, registerPanel, "Register"},
      {ID_SELECT_VIEW_PANEL, lowerNotebook, viewPanel, "View"},
      {ID_SELECT_INFO_PANEL, lowerNotebook, infoPanel, "Info"},
      {ID_SELECT_AI_PANEL, lowerNotebook, aiPanel, "API"},
      {ID_SELECT_MEASURE_PANEL, lowerNotebook, measurePanel, "Measure"},
  };
}

// Adds or removes the page and selects it when shown, but leaves the menu mark and the splitter
// alone: ApplyPageSetting sets the mark, and SetPanels arranges the splitter.
void MyFrame::ShowToolPage(int menuId, bool show, bool withPageEvent)
{
  for (const ToolPage& p : ToolPages()) {
    if (p.menuId != menuId || p.notebook == nullptr || p.page == nullptr)
      continue;
    // The notebook itself tells whether the page is in it, so showing a page twice only selects it
    // again and hiding it twice does nothing.
    int index = p.notebook->FindPage(p.page);
    if (show) {
      // A page that comes back goes to the end of its notebook.
      if (index == wxNOT_FOUND) {
        p.page->Show();  // a hidden page cannot become the selected one
        p.notebook->AddPage(p.page, p.title, false);
        index = static_cast<int>(p.notebook->GetPageCount()) - 1;
      }
      // SetSelection sends the page-change events, ChangeSelection does not.
      if (withPageEvent)
        p.notebook->SetSelection(index);
      else
        p.notebook->ChangeSelection(index);
    } else if (index != wxNOT_FOUND) {
      p.notebook->RemovePage(index);  // kept, not destroyed
      p.page->Hide();
    }
    return;
  }
}

void MyFrame::ShowOutputPanel(bool show, bool withPageEvent)
{
  if (show) {
    outputPanel->Show();
    outputPane->Show();
    // A pane that is already split keeps the sash where the user left it.
    if (!viewSplitter->IsSplit())
      viewSplitter->SplitHorizontally(imageNotebook, outputPanel, -kOutputPaneHeight);
    if (withPageEvent)
      imageNotebook->SetSelection(0);
    else
      imageNotebook->ChangeSelection(0);
  } else {
    if (viewSplitter->IsSplit())
      viewSplitter->Unsplit(outputPanel);
    outputPanel->Hide();
    outputPane->Hide();
    Refresh();
  }
}

// Brings page and menu mark to a given setting without page-change events. The mark stands for the
// current state, so a setting equal to it changes nothing, not even the selected page. SetPanels
// is not called here.
void MyFrame::ApplyPageSetting(int menuId, bool on)
{
  wxMenuBar* bar = GetMenuBar();
  // Pages whose ids carry no menu item cannot be shown or hidden this way.
  if (!MenuItemExists(bar, menuId))
    return;
  const bool checked = MenuChecked(bar, menuId);
  if (on == checked)
    return;
  if (menuId == ID_OUTPUT_PANEL)
    ShowOutputPanel(on, false);  // unlike the menu command, the verbose flag stays as it is
  else
    ShowToolPage(menuId, on, false);
  // Checking an item from code sends no menu event, so the menu handler does not run a second time
  // for this page.
  bar->Check(menuId, on);
}

// wxWidgets flips a check item before it sends the command, so the mark read here is already the
// new state. SetPanels comes last because it lays out the notebooks from the same marks.
void MyFrame::TogglePageFromMenu(int menuId)
{
  ShowToolPage(menuId, MenuChecked(GetMenuBar(), menuId), true);
  SetPanels();
}

void MyFrame::OnSelectQCTPanel(wxCommandEvent& /*event*/) { TogglePageFromMenu(ID_SELECT_QCT_PANEL); }
void MyFrame::OnSelectSegmentPanel(wxCommandEvent& /*event*/) { TogglePageFromMenu(ID_SELECT_SEGMENT_PANEL); }
void MyFrame::OnSelectHistologyPanel(wxCommandEvent& /*event*/) { TogglePageFromMenu(ID_SELECT_HISTOLOGY_PANEL); }
void MyFrame::OnSelectTilingPanel(wxCommandEvent& /*event*/) { TogglePageFromMenu(ID_SELECT_TILING_PANEL); }
void MyFrame::OnSelectRegisterPanel(wxCommandEvent& /*event*/) { TogglePageFromMenu(ID_SELECT_REGISTER_PANEL); }
void MyFrame::OnSelectViewPanel(wxCommandEvent& /*event*/) { TogglePageFromMenu(ID_SELECT_VIEW_PANEL); }
void MyFrame::OnSelectInfoPanel(wxCommandEvent& /*event*/) { TogglePageFromMenu(ID_SELECT_INFO_PANEL); }
void MyFrame::OnSelectArtificialIntelligencePanel(wxCommandEvent& /*event*/) { TogglePageFromMenu(ID_SELECT_AI_PANEL); }
void MyFrame::OnSelectMeasurePanel(wxCommandEvent& /*event*/) { TogglePageFromMenu(ID_SELECT_MEASURE_PANEL); }

// Splits the pane again if needed, then drops a notebook according to the menu marks. Starting
// from the split state means each case below only has to take something away.
void MyFrame::SetPanels()
{
  if (!pageSplitter->IsSplit()) {
    int sash = pageSplitter->GetSashPosition();
    // After an unsplit the splitter reports its minimum pane size, 1.
    if (sash == 1)
      sash = -kLowerNotebookHeight;
    upperNotebook->Show();
    lowerNotebook->Show();
    pageSplitter->SplitHorizontally(upperNotebook, lowerNotebook, sash);
  }

  wxMenuBar* bar = GetMenuBar();
  bool upper = false, lower = false;
  // The loop depends on the numeric order of the ids: an id outside this range has no say in
  // whether the upper notebook stays.
  for (int id = ID_SELECT_QCT_PANEL; id <= ID_SELECT_SEGMENT_PANEL; ++id)
    upper = upper || MenuChecked(bar, id);
  for (int id : {ID_SELECT_VIEW_PANEL, ID_SELECT_MODEL_PANEL, ID_SELECT_ANALYSIS_PANEL, ID_SELECT_FX_PANEL,
                 ID_SELECT_INFO_PANEL, ID_SELECT_AI_PANEL})
    lower = lower || MenuChecked(bar, id);

  if (!upper && !lower) {
    // The splitter is hidden as a whole and stays split, so the next call finds both notebooks
    // still in place.
    pageSplitter->Hide();
  } else {
    if (upper && !lower)
      pageSplitter->Unsplit(lowerNotebook);
    else if (lower && !upper)
      pageSplitter->Unsplit(upperNotebook);
    pageSplitter->Show();
  }

  mainPanelSizer->Layout();
  Refresh();
  Update();
}

void MyFrame::OnOutputPanel(wxCommandEvent& /*event*/)
{
  const bool show = MenuChecked(GetMenuBar(), ID_OUTPUT_PANEL);
  ShowOutputPanel(show, true);
  verbose = show;
}

// The connector is created once and then only given new input, so whatever is connected to it
// stays connected.
void MyFrame::PointGreyConnectorAt(ImageType* source)
{
  if (!connector)
    connector = std::make_unique<ImageConnector<ImageType>>();
  connector->SetInput(source);
  connector->Update();
}

// A scan held as floats takes the same path as the main image; any other is handed to the
// connector in its own voxel type by Visit.
void MyFrame::PointGreyConnectorAtSecondScan()
{
  const SecondScan& source = imageSecond;
  if (ImageType* floats = source.AsFloats()) {
    PointGreyConnectorAt(floats);
    return;
  }
  if (!connector)
    connector = std::make_unique<ImageConnector<ImageType>>();
  source.Visit([this](auto* scan) {
    if (scan != nullptr)
      connector->SetInput(scan);
    else
      connector->SetInput(static_cast<ImageType*>(nullptr));
  });
  connector->Update();
}

void MyFrame::PointMaskConnectorAtMask()
{
  if (!connectorMask)
    connectorMask = std::make_unique<ImageConnector<MaskType>>();
  connectorMask->SetInput(mask);
  connectorMask->Update();
}

void MyFrame::ApplyDisplayRange(const std::array<float, 2>& range)
{
  SetWindowLevel(range[0], range[1]);
}

// Each branch sets the display range and the connector's input before the rebuild, so that the
// views open on the new image. shownImage records the result: 0 for "Main", 1 for "Secondary", 2
// for any other page.
void MyFrame::OnMainTabChange(wxBookCtrlEvent& event)
{
  event.Skip();
  if (wxGetApp().closing)
    return;
  const wxString title = SelectedPageTitle(imageNotebook);

  // The views are reset exactly when the switch goes to or from "Secondary".
  auto rebuild = [this](bool reset) {
    OpenImage((reset ? Rebuild::NewViews | Rebuild::NewScrollBars : Rebuild::Keep) | Rebuild::HideMask |
              Rebuild::DropSurfaces);
  };

  {
    // The rebuild's steps each ask for the views to be drawn: they are drawn
    // once, below, one view per turn of the main loop as an open draws them,
    // so that the window (after a registration, say) does not stand still for
    // the first draws of four views of a new image in one go.
    const RenderBatch batch;
    if (title == "Main") {
      ApplyDisplayRange(displayRangeMain);
      PointGreyConnectorAt(image);
      // The test needs the page shown before, so shownImage may change only after the rebuild.
      // Coming from "Secondary" (1) makes new views; coming from a resampled page (2) keeps them.
      rebuild(shownImage == 1);
      // The rebuild was asked to hide the mask, so the mask is connected and opened again after
      // it.
      if (maskPresent && mask) {
        PointMaskConnectorAtMask();
        OpenImageMask();
      }
      shownImage = 0;
    } else if (title == "Secondary") {
      ApplyDisplayRange(displayRangeSecondary);
      PointGreyConnectorAtSecondScan();
      rebuild(shownImage == 0 || shownImage == 2);
      shownImage = 1;
    } else {
      ApplyDisplayRange(displayRangeResampled);
      ImageType* chosen = ChosenCompareImage();
      // Without a chosen compare image the resampled one is shown.
      PointGreyConnectorAt(chosen != nullptr ? chosen : imageResampled.GetPointer());
      rebuild(shownImage == 1);
      shownImage = 2;
    }

    alignStart = alignEnd = alignCenter = {0, 0, 0};
    DrawLandmarks();
  }
  // This stands outside the block above because the batch must have ended before the views are
  // drawn.
  RenderViewsInTurns(*this);
  Refresh();
}

// A change of tool page ends any comparison: the extra image pages go, and if "Main" was selected
// its views are rebuilt from the main image. Painting stops in either case, even when there was
// only one image page.
void MyFrame::OnTabChange(wxBookCtrlEvent& event)
{
  event.Skip();
  if (wxGetApp().closing)
    return;
  alignStart = alignEnd = alignCenter = {0, 0, 0};
  RemoveLandmarks();

  if (imageNotebook->GetPageCount() > 1) {
    // Read before the removals, which can change the selection.
    const bool mainShown = imageNotebook->GetSelection() == 0;
    // Compare pages are dropped from the back: "Resampled", then "Secondary".
    for (size_t page : {size_t(2), size_t(1)})
      if (page < imageNotebook->GetPageCount())
        imageNotebook->RemovePage(page);
    if (!mainShown) {
      Render();
      Refresh();
    } else {
      // The view area is taken out and added again as the only page; RemovePage does not destroy
      // it.
      if (imageNotebook->GetPageCount() > 0)
        imageNotebook->RemovePage(0);
      imageNotebook->AddPage(viewArea, "Main", false);
      ApplyDisplayRange(displayRangeMain);
      PointGreyConnectorAt(image);
      {
        OpenImage(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::HideMask | Rebuild::DropSurfaces);
      }
      if (maskPresent && mask) {
        PointMaskConnectorAtMask();
        OpenImageMask();
      }
      Render();
      Render();
      Refresh();
    }
  }
  if (painting)
    StopPaint();
}

void MyFrame::OnSize(wxSizeEvent& event)
{
  // Skip lets the default size handling, and with it the layout, run after this handler.
  ClampVolumeCostToWindow();
  event.Skip();
}

void MyFrame::OnResizeCollpane(wxCommandEvent& /*event*/)
{
  if (processPanel != nullptr)
    processPanel->Layout();
}
