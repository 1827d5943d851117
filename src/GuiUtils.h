#pragma once
#include <wx/bitmap.h>
#include <wx/window.h>

class wxBookCtrlBase;
class wxTextCtrl;

// Decodes PNG bytes built into the program; undecodable data give an empty bitmap.
wxBitmap CreateBitmapFromPngResource(const unsigned char* data, unsigned long length);

// Pictures are referred to by stem: PNG_RESOURCE(max) expands to the data and length of res/max.png.
#define PNG_RESOURCE(stem) stem##_png, stem##_png_size

// Returns a copy that shares the image data; icons are shown as drawn, the shift is not applied.
wxBitmap ShiftBitmapLeft(const wxBitmap& bitmap, int pixels);

// Removes the padding and minimum size the GTK theme gives a button, so a small
// picture fills it. `name` selects the rule set: "tight-toggle" (default) or "tight-toggle-xpad".
void MakeGtkButtonTight(wxWindow* window, const char* name = "tight-toggle");

// Index of the first page of `book` titled `title`; wxNOT_FOUND when none is.
int PageIndexOf(const wxBookCtrlBase* book, const wxString& title);
// Title of the page `book` shows; `none` without a book or a shown page.
wxString SelectedPageTitle(const wxBookCtrlBase* book, const wxString& none = wxString());

// A value typed into `field` takes effect on Return; leaving the field after
// typing (Tab, a click elsewhere) is taken as Return too, so what the field
// shows is what is in force.
void EnterOnLeavingAfterTyping(wxTextCtrl* field);
// Sends the field's Return now when it holds typed text not yet entered; for a
// window that closes with the focus still in the field.
void EnterTypedValue(wxTextCtrl* field);
