#pragma once
// The frame every clinical tool page shares: a 250-pixel-wide scrolled area
// filling the page, an outer row holding one column of controls, and the
// small builders of the page's groups and value rows.

#include <wx/string.h>

#include <vector>

class wxBoxSizer;
class wxPanel;
class wxScrolledWindow;
class wxSizer;
class wxStaticBoxSizer;
class wxTextCtrl;
class wxWindow;

// Window style of a clinical page itself.
long ClinicalPageStyle();

// How the scrolled area follows its contents.
enum class ClinicalScrolling {
  // Scroll units set once, never a horizontal bar; a focused control is
  // scrolled into view.
  FixedUnits,
  // The virtual size follows the sizer at every resize; focusing a control
  // never scrolls the area.
  FollowsContents,
};

struct ClinicalPageFrame {
  wxScrolledWindow* area = nullptr;
  wxBoxSizer* outer = nullptr;
  wxBoxSizer* column = nullptr;
};

// Builds the scrolled area on `page` and installs the sizers; the caller fills
// `column`. `areaFlags` and `areaBorder` place the area in the page's sizer
// (its proportion is always 1).
ClinicalPageFrame BuildClinicalPageFrame(wxPanel* page, ClinicalScrolling scrolling, int areaFlags,
                                         int areaBorder);

// Lays the filled column out again and fixes the scroll units, with no
// horizontal scroll bar whatever the page's width.
void FinishClinicalPageWithoutHorizontalBar(const ClinicalPageFrame& frame);

// A titled group of the given width added to `container` (proportion 0,
// stretched across, 3 pixels from either side); its controls go into the
// returned sizer.
wxStaticBoxSizer* AddClinicalGroup(wxWindow* area, wxSizer* container, const wxString& title, int width);

// A read-only value field of the given width.
wxTextCtrl* NewClinicalValueField(wxWindow* area, const wxString& text, int width);

// A spacer 3 pixels high, then a two-column grid of label and value field, one
// row per label; the fields show "0" and are returned in row order.
std::vector<wxTextCtrl*> AddClinicalValueGrid(wxWindow* area, wxSizer* group,
                                              const std::vector<const char*>& labels, int fieldWidth);
