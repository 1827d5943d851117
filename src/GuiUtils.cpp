/*
 * Helpers shared by the wxWidgets windows: they decode built-in pictures, strip button padding
 * through GTK CSS, look up book pages by title and treat leaving a text field as Return. The last
 * is done by two functions together. EnterOnLeavingAfterTyping binds the handlers, and its focus
 * handler calls EnterTypedValue, which sends Return only while the field's modified flag is set.
 */
#include "GuiUtils.h"

#include <wx/bookctrl.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

wxBitmap CreateBitmapFromPngResource(const unsigned char* data, unsigned long length)
{
  if (data == nullptr || length == 0)
    return wxBitmap();
  wxMemoryInputStream stream(data, length);
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG))
    return wxBitmap();
  return wxBitmap(image, wxBITMAP_SCREEN_DEPTH, 1.0);
}

wxBitmap ShiftBitmapLeft(const wxBitmap& bitmap, int /*pixels*/)
{
  return bitmap;
}

namespace {
const char* const kTightButtonCss =
    "#tight-toggle, #tight-toggle:hover, #tight-toggle:active, #tight-toggle:checked, #tight-toggle:focus"
    " { padding: 0; min-width: 0; min-height: 0; }\n"
    "#tight-toggle image { margin: 0; }\n"
    "#tight-toggle-xpad, #tight-toggle-xpad:hover, #tight-toggle-xpad:active, #tight-toggle-xpad:checked,"
    " #tight-toggle-xpad:focus { padding: 0 4px; min-width: 0; min-height: 0; }\n"
    "#tight-toggle-xpad image { margin: 0; }\n";
}

void MakeGtkButtonTight(wxWindow* window, const char* name)
{
  if (name == nullptr || *name == '\0')
    name = "tight-toggle";
  if (window == nullptr)
    return;
  GtkWidget* widget = window->GetHandle();
  if (widget == nullptr)
    return;
  // The style rules select by widget name, so a name other than the two in the sheet matches no
  // rule and leaves the button unchanged.
  gtk_widget_set_name(widget, name);
  // One provider for the whole process, loaded on first use and never freed.
  static GtkCssProvider* provider = nullptr;
  if (provider == nullptr) {
    provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kTightButtonCss, -1, nullptr);
  }
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  if (context != nullptr)
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_USER);
}

int PageIndexOf(const wxBookCtrlBase* book, const wxString& title)
{
  for (size_t i = 0; i < book->GetPageCount(); ++i)
    if (book->GetPageText(i) == title)
      return static_cast<int>(i);
  return wxNOT_FOUND;
}

wxString SelectedPageTitle(const wxBookCtrlBase* book, const wxString& none)
{
  const int page = book != nullptr ? book->GetSelection() : wxNOT_FOUND;
  return page == wxNOT_FOUND ? none : book->GetPageText(static_cast<size_t>(page));
}

void EnterTypedValue(wxTextCtrl* field)
{
  if (field == nullptr || !field->IsModified())
    return;
  // Cleared before the event goes out: if a handler moves the focus, the nested call finds the
  // field unmodified and sends no second Return.
  field->DiscardEdits();
  wxCommandEvent enter(wxEVT_TEXT_ENTER, field->GetId());
  enter.SetEventObject(field);
  enter.SetString(field->GetValue());
  field->GetEventHandler()->ProcessEvent(enter);
}

void EnterOnLeavingAfterTyping(wxTextCtrl* field)
{
  // Return itself enters the typed text: leaving afterwards sends nothing more.
  field->Bind(wxEVT_TEXT_ENTER, [field](wxCommandEvent& event) {
    field->DiscardEdits();
    event.Skip();
  });
  field->Bind(wxEVT_KILL_FOCUS, [field](wxFocusEvent& event) {
    // The native control needs to see the focus loss too, so the event is passed on before the
    // value is entered.
    event.Skip();
    EnterTypedValue(field);
  });
}
