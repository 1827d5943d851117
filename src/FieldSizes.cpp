/*
 * Measures the width a control needs and hands it to one shared step that only enlarges and then
 * lays the parent out again. For a whole window, a show handler runs this over the tree of
 * children first and sizes the window afterwards.
 */
#include "FieldSizes.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <memory>

namespace {

void WidenTo(wxWindow* w, int width)
{
  const wxSize now = w->GetSize();
  if (width <= now.x)
    return;
  // The minimum rises with the size, since a sizer in the parent could otherwise shrink the
  // control back during the Layout below.
  w->SetMinSize(wxSize(width, w->GetMinSize().y));
  w->SetSize(wxSize(width, now.y));
  if (w->GetParent() != nullptr)
    w->GetParent()->Layout();
}

void WidenAllBelow(wxWindow* parent)
{
  for (wxWindow* child : parent->GetChildren()) {
    if (auto* field = dynamic_cast<wxTextCtrl*>(child))
      WidenForText(field, field->GetValue());
    else if (auto* button = dynamic_cast<wxButton*>(child))
      WidenForLabel(button);
    WidenAllBelow(child);
  }
}

}  // namespace

void WidenToToolkitMinimum(wxWindow* control)
{
  if (control != nullptr)
    WidenTo(control, control->GetBestSize().x);
}

void WidenForText(wxTextCtrl* field, const wxString& text)
{
  if (field != nullptr)
    WidenTo(field, field->GetSizeFromText(text).x);
}

void WidenForLabel(wxButton* button)
{
  if (button == nullptr)
    return;
  button->InvalidateBestSize();
  WidenTo(button, button->GetBestSize().x);
}

void WidenToContentWhenShown(wxTopLevelWindow* window, wxWindow* content)
{
  // The handler stays bound, so this flag, shared by its copies, makes every later show do
  // nothing.
  auto done = std::make_shared<bool>(false);
  window->Bind(wxEVT_SHOW, [window, content, done](wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown() || *done)
      return;
    *done = true;
    WidenAllBelow(content);
    // Asked only after the widening, because the sizer's minimum has to include the new widths.
    if (wxSizer* sizer = content->GetSizer()) {
      const wxSize needed = sizer->GetMinSize();
      const wxSize client = window->GetClientSize();
      window->SetClientSize(wxSize(std::max(client.x, needed.x), std::max(client.y, needed.y)));
      content->Layout();
    }
  });
}
