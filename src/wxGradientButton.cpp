/*
 * Draws a push button by hand and turns a left press and release into a button event. Mouse
 * capture doubles as the pressed state: OnLeftDown takes it, OnLeftUp gives it back, and OnPaint
 * reads it to choose the look, so no separate flag can disagree with it. Changes of state only
 * request a repaint, and the drawing itself stays in OnPaint. Init sets the face colours before a
 * window exists, while CreateControls needs the window that Create has made.
 */
#include "wxGradientButton.h"

#include <wx/dcbuffer.h>
#include <wx/font.h>

#include <algorithm>

wxSize GradientButtonBestSize(const wxSize& labelExtent)
{
  // A 50 x 13 label gives 70 x 23; a 10 x 8 label would give 30 x 18 and is raised to 40 x 20.
  return wxSize(std::max(labelExtent.x + 20, 40), std::max(labelExtent.y + 10, 20));
}

GradientButtonRows GradientButtonRowsForHeight(int clientHeight, bool pressed)
{
  // Integer division drops the odd row: height 21 gives two halves of 10, leaving row 20 to the
  // frame. Pressed at height 24, both are 13, so the lower one runs past the client area and is
  // clipped.
  const int half = clientHeight / 2 + (pressed ? 1 : 0);
  return GradientButtonRows{0, half, half, half};
}

wxIMPLEMENT_DYNAMIC_CLASS(wxGradientButton, wxWindow);

wxBEGIN_EVENT_TABLE(wxGradientButton, wxWindow)
  EVT_SIZE(wxGradientButton::OnSize)
  EVT_PAINT(wxGradientButton::OnPaint)
  EVT_ERASE_BACKGROUND(wxGradientButton::OnEraseBackground)
  EVT_LEFT_DOWN(wxGradientButton::OnLeftDown)
  EVT_LEFT_UP(wxGradientButton::OnLeftUp)
  EVT_MOUSE_CAPTURE_LOST(wxGradientButton::OnCaptureLost)
wxEND_EVENT_TABLE()

wxGradientButton::wxGradientButton()
{
  Init();
}

wxGradientButton::wxGradientButton(wxWindow* parent, wxWindowID id, const wxString& label,
                                   const wxPoint& pos, const wxSize& size, long style)
{
  Init();
  Create(parent, id, label, pos, size, style);
}

bool wxGradientButton::Create(wxWindow* parent, wxWindowID id, const wxString& label,
                              const wxPoint& pos, const wxSize& size, long style)
{
  // On failure the label, font and window colours stay unset, as they follow only once the window
  // exists.
  if (!wxWindow::Create(parent, id, pos, size, style, "panel"))
    return false;
  CreateControls();
  m_label = label;
  return true;
}

void wxGradientButton::Init()
{
  // The gradient pairs run from top to bottom; the pressed colours are flat fills.
  m_upperStart = wxColour(132, 125, 132);
  m_upperEnd = wxColour(74, 69, 74);
  m_lowerStart = wxColour(0, 0, 0);
  m_lowerEnd = wxColour(57, 56, 57);
  m_upperPressed = wxColour(57, 56, 57);
  m_lowerPressed = wxColour(0, 0, 0);
}

void wxGradientButton::CreateControls()
{
  SetForegroundColour(wxColour(255, 255, 255));
  // OnPaint uses the background colour for the frame and the foreground colour for the label.
  SetBackgroundColour(wxColour(0, 0, 0));
  SetFont(wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Tahoma"));
}

wxSize wxGradientButton::DoGetBestSize() const
{
  // The text is measured in the window's current font, so a font change alters the result.
  return GradientButtonBestSize(GetTextExtent(m_label));
}

void wxGradientButton::OnPaint(wxPaintEvent&)
{
  // Drawing goes to an off-screen buffer that is copied to the window when dc is destroyed, which
  // avoids flicker.
  wxBufferedPaintDC dc(this);
  wxRect rect(wxPoint(0, 0), GetClientSize());
  const bool pressed = HasCapture();
  const GradientButtonRows rows = GradientButtonRowsForHeight(rect.height, pressed);

  const wxRect upper(rect.x, rect.y + rows.upperTop, rect.width, rows.upperHeight);
  const wxRect lower(rect.x, rect.y + rows.lowerTop, rect.width, rows.lowerHeight);
  if (pressed) {
    dc.SetPen(wxPen(m_upperPressed));
    dc.SetBrush(wxBrush(m_upperPressed));
    dc.DrawRectangle(upper);
    dc.SetPen(wxPen(m_lowerPressed));
    dc.SetBrush(wxBrush(m_lowerPressed));
    dc.DrawRectangle(lower);
  } else {
    dc.GradientFillLinear(upper, m_upperStart, m_upperEnd, wxSOUTH);
    dc.GradientFillLinear(lower, m_lowerStart, m_lowerEnd, wxSOUTH);
  }

  // The frame comes after the face so that it stays on top, and the transparent brush keeps it
  // from filling the face over.
  dc.SetPen(wxPen(GetBackgroundColour(), 1, wxPENSTYLE_SOLID));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(0, 0, rect.width, rect.height);

  dc.SetFont(GetFont());
  dc.SetTextForeground(GetForegroundColour());
  // Only the label moves by one pixel when pressed; the frame is already drawn.
  if (pressed)
    rect.Offset(1, 1);
  dc.DrawLabel(m_label, rect, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL);
}

// Left empty without Skip, so no default erase runs before OnPaint covers the area.
void wxGradientButton::OnEraseBackground(wxEraseEvent&) {}

void wxGradientButton::OnSize(wxSizeEvent&)
{
  // The halves and the centred label depend on the full size, so the whole face is redrawn.
  Refresh();
}

void wxGradientButton::OnLeftDown(wxMouseEvent&)
{
  // Capture brings the release here even when the pointer has left the button; the check avoids
  // capturing twice.
  if (!HasCapture())
    CaptureMouse();
  Refresh();
}

void wxGradientButton::OnLeftUp(wxMouseEvent& event)
{
  // Without capture the press began elsewhere or was cancelled, so this release is no click.
  if (!HasCapture())
    return;
  ReleaseMouse();
  Refresh();
  // Releasing outside the client area cancels the click.
  if (wxRect(wxPoint(0, 0), GetClientSize()).Contains(event.GetPosition())) {
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    // The event is queued, so its handler runs after this method has returned.
    wxPostEvent(GetEventHandler(), click);
  }
}

void wxGradientButton::OnCaptureLost(wxMouseCaptureLostEvent&)
{
  // The capture is gone (another window grabbed the pointer): show the
  // button released, as a press without release sends nothing.
  Refresh();
}

bool wxGradientButton::ShowToolTips()
{
  return true;
}

wxBitmap wxGradientButton::GetBitmapResource(const wxString&)
{
  // The name is ignored and the bitmap is invalid, so IsOk is false on the result.
  return wxNullBitmap;
}

wxIcon wxGradientButton::GetIconResource(const wxString&)
{
  return wxNullIcon;
}
