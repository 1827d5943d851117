// What a screen reader meets in the main window: every control has a name,
// and the output pane's text is readable.
#include "GuiHarness.h"

#include "AccessibleNames.h"
#include "Messages.h"
#include "MyClasses.h"

#include <gtest/gtest.h>

#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/control.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/scrolwin.h>
#include <wx/scrolbar.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// The names wxWidgets gives a control whose creator named it not.
const std::set<wxString>& DefaultNames()
{
  static const std::set<wxString> names = {
      wxButtonNameStr,      wxTextCtrlNameStr,     wxComboBoxNameStr,     wxScrollBarNameStr, wxCheckBoxNameStr,
      wxChoiceNameStr,      wxListBoxNameStr,      wxSliderNameStr,       wxRadioButtonNameStr, wxRadioBoxNameStr,
      wxStaticBitmapNameStr, wxGaugeNameStr,       wxNotebookNameStr,     wxControlNameStr,   wxPanelNameStr,
      wxBitmapComboBoxNameStr, "wxSpinCtrl",       "wxSpinButton",        "toggle",           "richText",
  };
  return names;
}

// A label, a name of the control's own, a tooltip or a name given to the
// native widget's accessible object.
bool HasName(wxWindow* w)
{
  return !w->GetLabel().empty() || DefaultNames().count(w->GetName()) == 0 || !w->GetToolTipText().empty() ||
         !AccessibleNameOf(w).empty();
}

// Every control below `parent`, on hidden pages too (pages off the notebooks,
// pages not selected). A control hidden itself holds state and is never met;
// labels and group boxes are the names of others.
void CollectUnnamed(wxWindow* parent, std::vector<wxWindow*>& unnamed)
{
  for (wxWindow* child : parent->GetChildren()) {
    if (child->IsTopLevel())
      continue;
    const bool isControl = dynamic_cast<wxControl*>(child) != nullptr;
    if (isControl && !child->IsShown())
      continue;
    const bool isLabel = dynamic_cast<wxStaticText*>(child) != nullptr || dynamic_cast<wxStaticBox*>(child) != nullptr;
    if (isControl && !isLabel && !HasName(child))
      unnamed.push_back(child);
    CollectUnnamed(child, unnamed);
  }
}

// The class of the page or strip that holds `w`, for the failure message.
std::string HolderOf(wxWindow* w)
{
  for (wxWindow* p = w->GetParent(); p != nullptr; p = p->GetParent()) {
    const std::type_info& type = typeid(*p);
    if (type != typeid(wxPanel) && type != typeid(wxScrolledWindow) && type != typeid(wxWindow))
      return type.name();
  }
  return "?";
}

}  // namespace

TEST(Accessibility, EveryControlOfTheMainWindowAndItsPagesHasAName)
{
  std::vector<wxWindow*> unnamed;
  CollectUnnamed(gui::Frame(), unnamed);
  for (wxWindow* w : unnamed)
    ADD_FAILURE() << typeid(*w).name() << " id " << w->GetId() << " in " << HolderOf(w) << " has no name";
}

TEST(Accessibility, SliceScrollBarsAreNamedForTheirView)
{
  MyFrame* frame = gui::Frame();
  for (int v = 0; v < 3; ++v)
    EXPECT_EQ(AccessibleNameOf(frame->sliceScrollBar[v]), wxString::Format("Slice of view %d", v + 1));
}

TEST(Accessibility, OutputPaneTextIsReadable)
{
  MyFrame* frame = gui::Frame();
  ASSERT_NE(frame->outputPane, nullptr);
  EXPECT_EQ(AccessibleNameOf(frame->outputPane), "Output");
  AppendToPane(frame->outputPane, "first line\nsecond line\n");
  gui::Pump(50);
  const wxString readable = AccessibleDescriptionOf(frame->outputPane);
  EXPECT_TRUE(readable.Contains("first line")) << readable;
  EXPECT_TRUE(readable.Contains("second line")) << readable;
  frame->outputPane->Clear();
  gui::Pump(50);
  EXPECT_FALSE(AccessibleDescriptionOf(frame->outputPane).Contains("first line"));
}
