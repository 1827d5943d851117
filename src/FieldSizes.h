#pragma once
// Fields and buttons as wide as their text needs: a size given in pixels is
// the least they get, and a wider theme font or padding widens them instead
// of cutting the text. The toolkit knows a control's padding only once the
// control is realised, so call these on a shown window.

class wxButton;
class wxString;
class wxTextCtrl;
class wxTopLevelWindow;
class wxWindow;

// Widens `field` (never narrows it) so that `text` shows whole in it.
void WidenForText(wxTextCtrl* field, const wxString& text);
// Widens `button` (never narrows it) so that its label shows whole.
void WidenForLabel(wxButton* button);
// Widens `control` (never narrows it) to the least width the toolkit draws it
// with: a spin control with its two buttons is wider than a small size given
// in pixels, and would otherwise reach over the label beside it and take its clicks.
void WidenToToolkitMinimum(wxWindow* control);
// When `window` is first shown: every text field below `content` is widened
// for its value and every button for its label, and the window grows (never
// shrinks) to the size its content then needs.
void WidenToContentWhenShown(wxTopLevelWindow* window, wxWindow* content);
