#pragma once
// Keyboard focus of the scrolled tool pages: when the pointer enters a page's
// scrolled area, the area takes the focus so that the mouse wheel scrolls it,
// unless the user is typing into a text field or a spin field.

class wxWindow;
class wxScrolledWindow;

// True when `focused` (may be null) is an editable text field or a spin
// field, or of a class derived from either; such a window keeps the focus.
bool KeepsFocusWhenPointerEnters(const wxWindow* focused);

// Whether a view the pointer enters takes the keyboard focus from `focused`,
// so that keys go to the view under the pointer: in painting mode unless
// Shift, Ctrl or Alt is held (the brush then follows the pointer), otherwise
// unless the user is typing into a field.
bool ViewTakesFocusOnEntry(bool painting, bool modifierHeld, const wxWindow* focused);

// Applies the rule to the window that holds the focus now. The area takes the
// focus itself, not its first child as a panel's focus would.
void TakeFocusOnPointerEntry(wxScrolledWindow* area);

// A wheel over a closed drop-down below `area` scrolls the area and leaves its choice alone (the
// toolkit would step it, changing a setting while the user scrolls); so does one over a spin field
// not clicked into: its value follows the wheel only while it has the focus. Applies to the
// controls below the area when it is called.
void ScrollAreaOverDropDowns(wxScrolledWindow* area);
