#pragma once
#include <wx/panel.h>

// The Segment page of the main window; it only builds controls, the main window's handlers act on them.
class SegmentPanel : public wxPanel {
public:
  SegmentPanel(wxWindow* parent, bool flag);
};
