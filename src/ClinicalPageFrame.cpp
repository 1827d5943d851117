/*
 * Builds the scrolled frame of a clinical page and the titled groups of read-only values that go
 * in it. The frame nests a scrolled area in the page, and a column in the area's outer sizer.
 * Callers fill that column with groups and each group with a grid, creating the controls as
 * children of the area. The finishing step comes after the column is filled, because it measures
 * what is there.
 */
#include "ClinicalPageFrame.h"

#include "MyClasses.h"
#include "PageControls.h"

#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

long ClinicalPageStyle()
{
  return wxCLIP_SIBLINGS | wxCLIP_CHILDREN | wxBORDER_NONE;
}

ClinicalPageFrame BuildClinicalPageFrame(wxPanel* page, ClinicalScrolling scrolling, int areaFlags,
                                         int areaBorder)
{
  ClinicalPageFrame frame;
  frame.area = new wxScrolledWindow(page, wxID_ANY, wxDefaultPosition, wxSize(250, -1),
                                    wxVSCROLL | wxHSCROLL | wxCLIP_SIBLINGS | wxBORDER_SIMPLE | wxCLIP_CHILDREN);
  auto* pageSizer = new wxBoxSizer(wxVERTICAL);
  pageSizer->Add(frame.area, 1, areaFlags, areaBorder);
  page->SetSizerAndFit(pageSizer);

  frame.outer = new wxBoxSizer(wxHORIZONTAL);
  frame.column = new wxBoxSizer(wxVERTICAL);
  frame.area->SetSizerAndFit(frame.outer);
  if (scrolling == ClinicalScrolling::FixedUnits) {
    // Ten units of 10 pixels make a scroll range of 100 by 100 pixels, starting at the top left.
    frame.area->SetScrollbars(10, 10, 10, 10, 0, 0, true);
    frame.area->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  } else {
    frame.area->SetScrollRate(10, 10);
    frame.area->SetAutoLayout(true);
    frame.area->FitInside();
    // Consumed, not skipped: the scrolled window would otherwise scroll to a child that takes the focus.
    frame.area->Bind(wxEVT_CHILD_FOCUS, [](wxChildFocusEvent&) {});
  }
  // Proportion 1 in a horizontal sizer gives the column the spare width, not the spare height.
  frame.outer->Add(frame.column, 1, 0, 0);
  return frame;
}

void FinishClinicalPageWithoutHorizontalBar(const ClinicalPageFrame& frame)
{
  // The area already holds this sizer, so nothing is replaced; the call only fits the area to its
  // present contents.
  frame.area->SetSizerAndFit(frame.outer);
  frame.area->SetScrollbars(10, 10, 10, 10, 0, 0);
  frame.area->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
}

wxStaticBoxSizer* AddClinicalGroup(wxWindow* area, wxSizer* container, const wxString& title, int width)
{
  auto* box = new wxStaticBox(area, wxID_ANY, title, wxDefaultPosition, wxSize(width, -1), 0);
  auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
  container->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  return group;
}

wxTextCtrl* NewClinicalValueField(wxWindow* area, const wxString& text, int width)
{
  return NewPageField(area, text, width, wxEmptyString, wxTE_READONLY);
}

std::vector<wxTextCtrl*> AddClinicalValueGrid(wxWindow* area, wxSizer* group,
                                              const std::vector<const char*>& labels, int fieldWidth)
{
  group->AddSpacer(3);
  auto* grid = new wxFlexGridSizer(static_cast<int>(labels.size()), 2, 3, 3);
  group->Add(grid, 0, wxLEFT, 5);
  std::vector<wxTextCtrl*> fields;
  for (const char* label : labels) {
    // The grid fills row by row, so label and field must alternate; field i of the result belongs
    // to label i.
    grid->Add(NewPageLabel(area, label), 0, wxTOP, 3);
    fields.push_back(NewClinicalValueField(area, "0", fieldWidth));
    grid->Add(fields.back(), 1, wxLEFT, 5);
  }
  return fields;
}
