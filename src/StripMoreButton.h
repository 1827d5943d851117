#pragma once
// The "more" button of a view's button strip. The strip stays one row of
// whole buttons however narrow its view: the buttons that do not fit leave
// the strip, the least used first, and this button lists them in a menu.

#include "MyClasses.h"

#include <memory>
#include <vector>

class wxMenu;
class wxPanel;
class wxSizer;

class StripMoreButton : public MyBitmapButton {
public:
  // Joins `group`, one of the sizers of `strip`, at its start. `leaveFirst`
  // holds the strip's buttons in the order they leave it; the strip's other
  // windows always stay. Build after the strip's sizer is set.
  StripMoreButton(wxPanel* strip, wxSizer* group, std::vector<wxWindow*> leaveFirst);

  // Shows as many buttons as the strip's width holds and this button when
  // any is left out; called on each size of the strip.
  void FitStrip();

  // The buttons off the strip, in the order they left it.
  std::vector<wxWindow*> Away() const;

  // One item per button off the strip, with the button's identifier and its
  // tool tip as text; a toggle is a check item in its state.
  std::unique_ptr<wxMenu> AwayMenu() const;

  // What a click on the button with identifier `id` does, for a button off
  // the strip; false when no button off the strip has it.
  bool PressAway(int id);

private:
  void OnClick(wxCommandEvent& event);
  void OnStripSize(wxSizeEvent& event);

  wxPanel* strip;
  std::vector<wxWindow*> leaving;
  std::vector<int> widths;  // of each button of `leaving` in the strip, borders included
  size_t away = 0;          // the first `away` buttons of `leaving` are off the strip
};

// A click on `button`: a toggle changes state, and the button's own event
// goes to the handlers it would reach from a click.
void PressStripButton(wxWindow* button);
