/*
 * Keeps a strip of buttons on one row by hiding some when the panel narrows and offering those in
 * a popup menu. The constructor measures the buttons once; each size event then runs FitStrip,
 * which works out from those widths how many leading entries of `leaving` to hide. That count,
 * `away`, is what the menu and PressAway go by. A chosen item is replayed as an event on the
 * hidden button, so the button's own handlers do the work.
 */
#include "StripMoreButton.h"

#include <wx/image.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The width that `window` takes in its strip: its least width and the borders beside it.
int WidthInStrip(wxSizer* sizer, wxWindow* window)
{
  // The search goes into nested sizers, since a button may sit in a group's sizer.
  wxSizerItem* item = sizer->GetItem(window, true);
  if (item == nullptr)
    return window->GetEffectiveMinSize().x;
  const int flags = item->GetFlag(), border = item->GetBorder();
  return window->GetEffectiveMinSize().x + ((flags & wxLEFT) != 0 ? border : 0) + ((flags & wxRIGHT) != 0 ? border : 0);
}

// Three dark dots across the middle of a 20 px square, the usual sign of more
// choices; their edges are smoothed through the alpha channel.
wxBitmap MorePicture()
{
  const int side = 20;
  wxImage picture(side, side);
  picture.SetRGB(wxRect(0, 0, side, side), 60, 60, 60);
  picture.SetAlpha();
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      double nearest = side;
      for (const double centre : {4.5, 10.0, 15.5})
        nearest = std::min(nearest, std::hypot(x + 0.5 - centre, y + 0.5 - side / 2.0));
      // A pixel centre up to 1.2 px from a dot's centre is opaque, at 1.7 px half covered, from
      // 2.2 px on clear.
      const double cover = std::clamp(2.2 - nearest, 0.0, 1.0);  // radius 1.7 px, 1 px soft edge
      picture.SetAlpha(x, y, static_cast<unsigned char>(std::lround(255 * cover)));
    }
  return wxBitmap(picture);
}

}  // namespace

StripMoreButton::StripMoreButton(wxPanel* s, wxSizer* group, std::vector<wxWindow*> leaveFirst)
    : MyBitmapButton(s, wxID_ANY, MorePicture(), wxDefaultPosition, wxSize(25, 22), wxBU_AUTODRAW), strip(s),
      leaving(std::move(leaveFirst))
{
  SetToolTip(wxGetTranslation("More"));
  group->Insert(0, this, 0, wxRIGHT, 1);
  Hide();
  wxSizer* sizer = strip->GetSizer();
  // Entry i of `widths` belongs to entry i of `leaving`; FitStrip needs these stored widths
  // because CalcMin leaves hidden buttons out.
  for (wxWindow* button : leaving)
    widths.push_back(sizer != nullptr ? WidthInStrip(sizer, button) : button->GetEffectiveMinSize().x);
  Bind(wxEVT_BUTTON, &StripMoreButton::OnClick, this);
  strip->Bind(wxEVT_SIZE, &StripMoreButton::OnStripSize, this);
}

void StripMoreButton::FitStrip()
{
  wxSizer* sizer = strip->GetSizer();
  if (sizer == nullptr)
    return;
  // What the strip needs with every button on it and without this one.
  const int shown = sizer->CalcMin().x;
  const int awayWidth = std::accumulate(widths.begin(), widths.begin() + away, 0);
  const int own = WidthInStrip(sizer, this);
  const int all = shown + awayWidth - (IsShown() ? own : 0);
  const int room = strip->GetClientSize().x;
  size_t leave = 0;
  // Once anything must leave, this button needs room as well, so its width is added first. With
  // `all` 200, `own` 26, `room` 180 and buttons of 30, `need` goes 226, 196, 166 and two leave.
  // The loop also ends when no button is left to hide.
  if (all > room) {
    int need = all + own;
    while (leave < leaving.size() && need > room)
      need -= widths[leave++];
  }
  // Most of the work is skipped when the same buttons stay hidden and this one already shows or
  // hides to match.
  if (leave == away && IsShown() == (leave > 0))
    return;
  away = leave;
  for (size_t i = 0; i < leaving.size(); ++i)
    leaving[i]->Show(i >= away);
  Show(away > 0);
  strip->Layout();
}

std::vector<wxWindow*> StripMoreButton::Away() const
{
  return {leaving.begin(), leaving.begin() + away};
}

std::unique_ptr<wxMenu> StripMoreButton::AwayMenu() const
{
  auto menu = std::make_unique<wxMenu>();
  for (wxWindow* button : Away()) {
    const wxString text = button->GetToolTipText();
    if (auto* toggle = dynamic_cast<wxToggleButtonBase*>(button))
      menu->AppendCheckItem(button->GetId(), text)->Check(toggle->GetValue());
    else
      menu->Append(button->GetId(), text);
    menu->Enable(button->GetId(), button->IsEnabled());
  }
  return menu;
}

bool StripMoreButton::PressAway(int id)
{
  for (wxWindow* button : Away())
    if (button->GetId() == id) {
      PressStripButton(button);
      return true;
    }
  return false;
}

void StripMoreButton::OnClick(wxCommandEvent&)
{
  const std::unique_ptr<wxMenu> menu = AwayMenu();
  // The menu opens at this button's lower edge; dismissing it gives wxID_NONE and nothing is
  // pressed.
  const int chosen = GetPopupMenuSelectionFromUser(*menu, wxPoint(0, GetSize().y));
  if (chosen != wxID_NONE)
    PressAway(chosen);
}

void StripMoreButton::OnStripSize(wxSizeEvent& event)
{
  FitStrip();
  event.Skip();
}

void PressStripButton(wxWindow* button)
{
  if (button == nullptr || !button->IsEnabled())
    return;
  if (auto* toggle = dynamic_cast<wxToggleButtonBase*>(button)) {
    // SetValue sends no event itself, so one is built by hand, after the change, so that handlers
    // find the new state both in the control and in the event.
    toggle->SetValue(!toggle->GetValue());
    wxCommandEvent event(wxEVT_TOGGLEBUTTON, toggle->GetId());
    event.SetEventObject(toggle);
    event.SetInt(toggle->GetValue() ? 1 : 0);
    toggle->HandleWindowEvent(event);
    return;
  }
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->HandleWindowEvent(event);
}
