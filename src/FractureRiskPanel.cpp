/*
 * Draws a score scale with plain DC calls and builds the page rows that hold one scale each. Paint
 * events and the mouse handlers all end in render, which draws the zones, then the outline, the
 * marker and the tick labels at fixed pixel positions. The marker position comes from
 * ScoreMarkerPoints, and it has to use the same mapping of 14 pixels a unit as the constants in
 * render. AddFractureRiskRows gives each scale kNoScore, so the rows start without a marker.
 */
#include "FractureRiskPanel.h"

#include "ClinicalPageFrame.h"
#include "MyClasses.h"
#include "PageControls.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/font.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <cmath>
#include <utility>

std::optional<std::array<wxPoint, 3>> ScoreMarkerPoints(float value)
{
  // NaN and both infinities stop here, because converting such a value to int below would be
  // undefined.
  if (!std::isfinite(value))
    return std::nullopt;
  // 5 + value is summed in single precision, the rest in double.
  const float units = 5.0f + value;
  // Score 0 gives 5 * 14 + 5 = 75, so the triangle has its base from x 67 to 83 at y 28 and its
  // apex at (75, 20).
  const double x = static_cast<double>(units) * 14.0 + 5.0;
  return std::array<wxPoint, 3>{wxPoint(static_cast<int>(x - 8), 28), wxPoint(static_cast<int>(x + 8), 28),
                                wxPoint(static_cast<int>(x), 20)};
}

wxBEGIN_EVENT_TABLE(wxCustomButton, wxWindow)
  EVT_MOTION(wxCustomButton::mouseMoved)
  EVT_LEFT_DOWN(wxCustomButton::mouseDown)
  EVT_LEFT_UP(wxCustomButton::mouseReleased)
  EVT_RIGHT_DOWN(wxCustomButton::rightClick)
  EVT_LEAVE_WINDOW(wxCustomButton::mouseLeftWindow)
  EVT_KEY_DOWN(wxCustomButton::keyPressed)
  EVT_KEY_UP(wxCustomButton::keyReleased)
  EVT_MOUSEWHEEL(wxCustomButton::mouseWheelMoved)
  EVT_PAINT(wxCustomButton::paintEvent)
wxEND_EVENT_TABLE()

wxCustomButton::wxCustomButton(wxWindow* parent, wxString label)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "panel"), labelText(std::move(label))
{
  // The bar ends at x 103 and the marker's base lies at y 28, so this size holds the drawing;
  // render does not scale to the window.
  SetMinSize(wxSize(110, 30));
}

wxCustomButton::~wxCustomButton() = default;

void wxCustomButton::paintEvent(wxPaintEvent&)
{
  // wxWidgets requires a wxPaintDC in a paint handler, even if nothing is drawn; on some platforms
  // the area otherwise stays invalid and paint events keep coming.
  wxPaintDC dc(this);
  render(dc);
}

void wxCustomButton::paintNow()
{
  // Runs outside a paint event, where a wxPaintDC is not allowed, hence the client DC.
  wxClientDC dc(this);
  render(dc);
}

void wxCustomButton::render(wxDC& dc)
{
  struct Zone {
    wxColour colour;
    int x, width;
  };
  // The widths follow the marker's mapping: red spans 2.5 units (35 pixels), orange 1.5 (21) and
  // green 3 (42), so each zone starts where the last one ends. Changing the pixels per unit means
  // changing these, the outline and the ticks as well.
  const Zone zones[] = {{wxColour(255, 0, 0), 5, 35}, {wxColour(255, 200, 0), 40, 21}, {wxColour(0, 200, 0), 61, 42}};
  for (const Zone& zone : zones) {
    dc.SetBrush(wxBrush(zone.colour));
    dc.SetPen(wxPen(zone.colour, 1));
    dc.DrawRectangle(zone.x, 15, zone.width, 10);
  }
  // Without the transparent brush the outline rectangle would paint over the zones.
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.SetPen(wxPen(*wxBLACK, 1));
  dc.DrawRectangle(5, 15, 98, 10);

  dc.SetBrush(*wxBLACK_BRUSH);
  if (const auto marker = ScoreMarkerPoints(value)) {
    wxPoint points[3] = {(*marker)[0], (*marker)[1], (*marker)[2]};
    dc.DrawPolygon(3, points, 0, 0, wxODDEVEN_RULE);
  }

  dc.SetFont(wxFont(6, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString));
  struct Tick {
    const char* label;
    int labelX, tickX;  // tickX < 0: the bar's right end carries no tick
  };
  // Tick positions are (score + 5) * 14 + 5, so "-3" stands at 33; the labels start a few pixels
  // further left to sit roughly centred.
  const Tick ticks[] = {{"-5", 0, 5},  {"-4", 14, 19}, {"-3", 28, 33}, {"-2", 42, 47},
                        {"-1", 56, 61}, {"0", 72, 75},  {"1", 86, 89},  {"2", 100, -1}};
  for (const Tick& tick : ticks) {
    dc.DrawText(tick.label, tick.labelX, 2);
    if (tick.tickX >= 0)
      dc.DrawLine(tick.tickX, 13, tick.tickX, 18);
  }
}

void wxCustomButton::mouseDown(wxMouseEvent&)
{
  pressed = true;
  paintNow();
}

void wxCustomButton::mouseReleased(wxMouseEvent&)
{
  pressed = false;
  paintNow();
  wxMessageBox("You pressed a custom button", "Message", wxOK | wxCENTRE, nullptr);
}

void wxCustomButton::mouseLeftWindow(wxMouseEvent&)
{
  if (pressed) {
    pressed = false;
    paintNow();
  }
}

void wxCustomButton::mouseMoved(wxMouseEvent&) {}
void wxCustomButton::mouseWheelMoved(wxMouseEvent&) {}
void wxCustomButton::rightClick(wxMouseEvent&) {}
void wxCustomButton::keyPressed(wxKeyEvent&) {}
void wxCustomButton::keyReleased(wxKeyEvent&) {}

std::vector<wxTextCtrl*> AddFractureRiskRows(wxWindow* area, wxSizer* column, const std::vector<const char*>& sites)
{
  column->AddSpacer(10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(NewPageButton(area, wxID_ANY, "Calculate", wxSize(80, -1), wxGetTranslation("Calculate fracture risk")),
               0, 0, 0);
  column->Add(buttons, 0, wxLEFT, 9);
  column->AddSpacer(5);

  wxStaticBoxSizer* group = AddClinicalGroup(area, column, "Fracture risk", 180);
  auto* grid = new wxFlexGridSizer(static_cast<int>(sites.size()), 3, 3, 5);
  group->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  std::vector<wxTextCtrl*> fields;
  for (const char* site : sites) {
    grid->Add(NewPageLabel(area, site), 0, wxTOP, 10);
    fields.push_back(NewClinicalValueField(area, wxString(L"\u2014"), 30));
    grid->Add(fields.back(), 0, wxLEFT | wxALIGN_BOTTOM, 5);
    auto* scale = new wxCustomButton(area, wxEmptyString);
    // The member's default of 0 would draw a marker at score 0.
    scale->value = kNoScore;
    grid->Add(scale, 1, wxLEFT, 5);
  }
  return fields;
}
