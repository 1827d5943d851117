/*
 * Builds a small window of text lines, a link and an OK button, then enlarges it where the content
 * needs more room. A press of OK climbs to the frame as a command event and closes it, and the
 * close handler hides the frame, so the same object can be shown again.
 */
#include "About.h"

#include "ToolWindows.h"
#include "Identifiers.h"
#include "MyClasses.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>

namespace {
const char* const kNotice = "Research software for viewing, segmenting and measuring biomedical images.";
const char* const kWebAddress = "https://vexalo.org";
}  // namespace

About::About(const wxString& title, const wxString& version, wxFrame* /*mainWindow*/)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(400, 110), kHelpWindowStyle)
{
  panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->AddSpacer(5);
  top->Add(new MyStaticText(panel, wxID_ANY, "Vexalo Version " + version), 0, wxLEFT, 10);
  top->AddSpacer(5);
  top->Add(new MyStaticText(panel, wxID_ANY, kNotice), 0, wxLEFT, 10);
  top->AddSpacer(5);

  auto* linkRow = new wxBoxSizer(wxHORIZONTAL);
  linkRow->AddSpacer(10);
  linkRow->Add(new MyStaticText(panel, wxID_ANY, "For more information visit:"), 0, wxTOP, 4);
  linkRow->Add(new wxHyperlinkCtrl(panel, wxID_ANY, kWebAddress, kWebAddress), 0, wxLEFT, 5);
  top->Add(linkRow, 0);
  top->AddSpacer(5);

  wxButton* ok = CreateHelpWindowOkButton(panel, ID_ABOUT_OK);
  Bind(wxEVT_BUTTON, &About::OnClosePressed, this, ID_ABOUT_OK);
  top->Add(HelpWindowButtonRow(ok, false), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);

  panel->SetSizer(top);
  // 400 x 110 at the least, and as large as its lines need, so that no text
  // or button is cut whatever the font.
  const wxSize fitting = top->GetMinSize();
  const wxSize client = GetClientSize();
  // Width and height are compared apart: a client area of 400 x 80 with content needing 360 x 130
  // becomes 400 x 130.
  SetClientSize(wxSize(std::max(client.x, fitting.x), std::max(client.y, fitting.y)));
  Centre(wxBOTH);
  Bind(wxEVT_CLOSE_WINDOW, &About::OnClose, this);
}

About::~About() = default;

void About::OnClose(wxCloseEvent& /*event*/)
{
  // The event is not skipped, so the default close handling, which would destroy the frame, does
  // not run.
  Show(false);
}

void About::OnClosePressed(wxCommandEvent& /*event*/)
{
  // Close sends wxEVT_CLOSE_WINDOW, so this path ends in OnClose too.
  Close(true);
}
