/*
 * Fills a help window from constant text tables, one for the heading and one for each titled
 * section. The constructor passes each table to BindingsGrid, directly or through AddSection, so a
 * changed binding text needs an edit in its table only. The tables are display text and steer no
 * key or mouse handling. The OK button leads to OnClosePressed, whose Close call raises the close
 * event; OnClose answers it by hiding the frame, which keeps the window ready to be shown again.
 */
#include "Controls.h"

#include "Identifiers.h"
#include "MyClasses.h"
#include "ToolWindows.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

namespace {

// One cell of the table; the right borders line the columns of the four
// separate grids up under one another.
struct Cell {
  const char* text;
  // In pixels. A grid column is as wide as its widest cell with border, so one bordered cell per
  // column can widen the whole column.
  int rightBorder = 0;
};

using Row = Cell[3];

// The heading is a grid of its own and can't see the column widths below it; 200 and 410 push its
// second and third titles to the right instead.
const Row kHeader[] = {
    {{"", 200}, {"Main", 410}, {"Alternative (while painting or using single mouse button)"}},
};

// Each row holds the action, its main binding and its alternative. A cell left out would get a
// null text, so an empty string marks a missing alternative.
const Row kSlicePanel[] = {
    {{"Zoom in/out"}, {"mouse wheel up/down"}, {"CTRL + left (SHIFT + right) mouse button pressed + mouse move up/down"}},
    {{"Pan"}, {"middle mouse button pressed + mouse move"}, {"ALT + left mouse button pressed + mouse move"}},
    {{"Get pixel/voxel value"}, {"left mouse button press"}, {""}},
    {{"Set slice location"},
     {"crosshair selected + left mouse button pressed (mouse move)", 30},
     {"Shift + left mouse button pressed (mouse move)"}},
    {{"Adjust level"},
     {"right mouse button pressed + mouse move left/right"},
     {"CTRL + right mouse button pressed + mouse move left/right"}},
    {{"Adjust width"},
     {"right mouse button pressed + mouse move up/down"},
     {"CTRL + right mouse button pressed + mouse move up/down"}},
    {{"Scroll through slices"}, {"scrollbar up/down"}, {"SHIFT + mouse wheel up/down"}},
    {{"Scroll through slices by 5"}, {"Home/End"}, {"CTRL + mouse wheel up/down"}},
    {{"Scroll through slices by 10", 31}, {"scrollbar page scrolling up/down"}, {"PgUp/PgDn"}},
    {{"Next slice"}, {"W"}, {"\u2191"}},
    {{"Previous slice"}, {"S"}, {"\u2193"}},
};

const Row kPaintingPanel[] = {
    {{"Paint mask value"}, {"left mouse button pressed (+ mouse move)"}, {""}},
    {{"Erase mask values"},
     {"right mouse button pressed (+ mouse move)"},
     {"Z + left mouse button pressed (+ mouse move)"}},
    {{"Delineate region to add"}, {"left mouse button pressed + mouse move"}, {""}},
    {{"Delineate region to remove", 25},
     {"right mouse button pressed + mouse move", 150},
     {"Z + left mouse button pressed + mouse move"}},
    {{"Fill holes"}, {"left mouse button double click"}, {""}},
    {{"Next label"}, {"+"}, {"="}},
    {{"Previous label"}, {"-"}, {"-"}},
    {{"Select label"}, {"1,2,3,4,5,6,7,8,9,0"}, {""}},
    {{"Increase paint brush size"}, {"]"}, {""}},
    {{"Decrease paint brush size"}, {"["}, {""}},
};

const Row k3DPanel[] = {
    {{"Zoom in/out"}, {"mouse wheel up/down"}, {"CTRL + left mouse button pressed + mouse move up/down"}},
    {{"Pan"}, {"middle mouse button pressed + mouse move"}, {"ALT + left mouse button pressed + mouse move"}},
    {{"Rotate"}, {"left mouse button pressed + mouse move"}, {""}},
    {{"Adjust volume rendering", 37},
     {"right mouse button pressed + mouse move", 150},
     {"SHIFT + left mouse button pressed + mouse move"}},
    {{"Move forwards"}, {"W"}, {"\u2191"}},
    {{"Move backwards"}, {"S"}, {"\u2193"}},
    {{"Turn left"}, {"A"}, {"\u2190"}},
    {{"Turn right"}, {"D"}, {"\u2192"}},
    {{"Rotate clockwise"}, {"E"}, {""}},
    {{"Rotate counterclockwise"}, {"Q"}, {""}},
    {{"Move up"}, {"R"}, {""}},
    {{"Move down"}, {"F"}, {""}},
};

template <size_t N>
wxFlexGridSizer* BindingsGrid(wxWindow* parent, const Row (&rows)[N])
{
  // Three columns, 3 pixels between rows and none between columns. The sizer fills its rows in the
  // order of the Add calls, so the loops must run row by row.
  auto* grid = new wxFlexGridSizer(3, 3, 0);
  for (const Row& row : rows) {
    for (const Cell& cell : row) {
      // The arrows are narrow literals, so they must be compiled as UTF-8; FromUTF8 turns bytes
      // that are not valid UTF-8 into an empty string.
      auto* text = new MyStaticText(parent, wxID_ANY, wxString::FromUTF8(cell.text));
      grid->Add(text, 0, cell.rightBorder > 0 ? wxRIGHT : 0, cell.rightBorder);
    }
  }
  return grid;
}

// The proportion is applied twice, to the grid in its box and to the box in the column: with 1
// both grow with the window, with 0 both keep their minimum height.
template <size_t N>
void AddSection(wxWindow* parent, wxSizer* top, const char* title, const Row (&rows)[N], int proportion)
{
  auto* box = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, title), wxVERTICAL);
  box->Add(BindingsGrid(parent, rows), proportion, wxEXPAND | wxLEFT | wxRIGHT, 5);
  top->Add(box, proportion, wxEXPAND | wxLEFT | wxRIGHT, 5);
}

}  // namespace

Controls::Controls(const wxString& title, wxFrame* /*mainWindow*/)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1200, 800), kHelpWindowStyle)
{
  auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->AddSpacer(5);
  // The border of 10 matches the 5 around a section box plus the 5 around the grid inside it.
  top->Add(BindingsGrid(panel, kHeader), 0, wxLEFT | wxRIGHT, 10);
  AddSection(panel, top, "Slice panel", kSlicePanel, 1);
  top->AddSpacer(5);
  AddSection(panel, top, "Painting in slice panel", kPaintingPanel, 0);
  top->AddSpacer(5);
  AddSection(panel, top, "3D panel", k3DPanel, 1);
  // Takes a share of the spare height beside the two sections of proportion 1 and keeps the button
  // row at the bottom.
  top->AddStretchSpacer(1);
  top->AddSpacer(5);

  wxButton* ok = CreateHelpWindowOkButton(panel, ID_HELP_WINDOW_OK);
  // Button events travel up from the button through the panel, so the frame can handle them.
  Bind(wxEVT_BUTTON, &Controls::OnClosePressed, this, ID_HELP_WINDOW_OK);
  top->Add(HelpWindowButtonRow(ok, true), 0, wxEXPAND | wxLEFT | wxBOTTOM, 10);

  panel->SetSizer(top);
  Centre(wxBOTH);
  Bind(wxEVT_CLOSE_WINDOW, &Controls::OnClose, this);
}

Controls::~Controls() = default;

void Controls::OnClose(wxCloseEvent& /*event*/)
{
  Show(false);
}

void Controls::OnClosePressed(wxCommandEvent& /*event*/)
{
  // Even with true, which forbids a veto, Close only sends the event; OnClose then hides the frame
  // and nothing destroys it.
  Close(true);
}
