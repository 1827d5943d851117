#pragma once
// Owner-drawn push button: two vertical gradients, a one-pixel frame and a
// centred label; a left click released over it sends a button event.

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/window.h>

// Best size for a label of the given text extent: 10 pixels of margin on
// each side and 5 above and below, at least 40 x 20.
wxSize GradientButtonBestSize(const wxSize& labelExtent);

// Rows covered by the two halves of the face for a client height; while
// pressed the upper half grows by one row.
struct GradientButtonRows
{
  int upperTop;
  int upperHeight;
  int lowerTop;
  int lowerHeight;
};
GradientButtonRows GradientButtonRowsForHeight(int clientHeight, bool pressed);

class wxGradientButton : public wxWindow
{
public:
  wxGradientButton();
  wxGradientButton(wxWindow* parent, wxWindowID id = wxID_ANY,
                   const wxString& label = wxEmptyString,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   long style = 0);

  bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& label = wxEmptyString,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = 0);
  void Init();
  void CreateControls();

  wxString GetLabel() const override { return m_label; }

  void OnSize(wxSizeEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);

  static bool ShowToolTips();
  wxBitmap GetBitmapResource(const wxString& name);
  wxIcon GetIconResource(const wxString& name);

protected:
  wxSize DoGetBestSize() const override;

private:
  wxString m_label;
  wxColour m_upperStart;
  wxColour m_upperEnd;
  wxColour m_lowerStart;
  wxColour m_lowerEnd;
  wxColour m_upperPressed;
  wxColour m_lowerPressed;

  wxDECLARE_DYNAMIC_CLASS(wxGradientButton);
  wxDECLARE_EVENT_TABLE();
};
