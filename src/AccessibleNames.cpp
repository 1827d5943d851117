/*
 * Reads and writes names and descriptions on the ATK object that GTK keeps for a native widget.
 * One lookup serves them all and gives null for a missing window or widget; then nothing is set
 * and reads come back empty. For a rich-text pane, an idle handler compares a few cheap marks and
 * copies the whole text only when one differs.
 */
#include "AccessibleNames.h"

#include "Messages.h"

#include <wx/richtext/richtextctrl.h>
#include <wx/window.h>

#include <gtk/gtk.h>

#include <memory>

namespace {

AtkObject* AccessibleOf(wxWindow* window)
{
  GtkWidget* widget = window != nullptr ? window->GetHandle() : nullptr;
  return widget != nullptr ? gtk_widget_get_accessible(widget) : nullptr;
}

wxString FromAtk(const gchar* text)
{
  return text != nullptr ? wxString::FromUTF8(text) : wxString();
}

}  // namespace

void SetAccessibleName(wxWindow* window, const wxString& name)
{
  if (AtkObject* accessible = AccessibleOf(window))
    atk_object_set_name(accessible, name.utf8_str());
}

wxString AccessibleNameOf(wxWindow* window)
{
  AtkObject* accessible = AccessibleOf(window);
  return accessible != nullptr ? FromAtk(atk_object_get_name(accessible)) : wxString();
}

wxString AccessibleDescriptionOf(wxWindow* window)
{
  AtkObject* accessible = AccessibleOf(window);
  return accessible != nullptr ? FromAtk(atk_object_get_description(accessible)) : wxString();
}

void ExposePaneTextToScreenReaders(wxRichTextCtrl* pane, const wxString& name)
{
  if (pane == nullptr)
    return;
  SetAccessibleName(pane, name);
  // What the text looked like at the last refresh: its length, its paragraph
  // count and its last paragraph. Comparing these is cheap; copying the text is not.
  struct Seen {
    long length = -1;
    // No real count is -1, so the first idle event always stores the text, even for an empty pane.
    int paragraphs = -1;
    wxString lastParagraph;
  };
  // The bound handler holds a share of this state, so it lives on after this function returns.
  auto seen = std::make_shared<Seen>();
  pane->Bind(wxEVT_IDLE, [pane, seen](wxIdleEvent& event) {
    // Skipped before the early return, so other idle handlers still run.
    event.Skip();
    const long length = pane->GetLastPosition();
    const int paragraphs = pane->GetBuffer().GetParagraphCount();
    const wxString lastParagraph = LastParagraphText(pane);
    if (length == seen->length && paragraphs == seen->paragraphs && lastParagraph == seen->lastParagraph)
      return;
    seen->length = length;
    seen->paragraphs = paragraphs;
    seen->lastParagraph = lastParagraph;
    if (AtkObject* accessible = AccessibleOf(pane))
      atk_object_set_description(accessible, pane->GetValue().utf8_str());
  });
}
