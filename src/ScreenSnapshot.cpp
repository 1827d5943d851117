// The View page's two snapshot commands and the numbering of their files.
#include "ScreenSnapshot.h"

#include "GuiUtils.h"
#include "Resources.h"
#include "ViewPanel.h"

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/splash.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

// The existence test is passed in, so the numbering itself does not touch the disk. An empty
// result means either no folder or no free number.
wxString NextScreenSnapshotPath(const wxString& folder, const std::function<bool(const wxString&)>& exists)
{
  if (folder.empty())
    return wxString();
  // The lowest free number wins, so gaps are filled: with 0.bmp and 2.bmp present the next file is
  // 1.bmp.
  for (int n = 0; n <= 9999; ++n) {
    const wxString path = folder + wxFileName::GetPathSeparator() + wxString::Format("%d.bmp", n);
    if (!exists(path))
      return path;
  }
  return wxString();
}

void ViewPanel::OnSetScreenshotFolder(wxCommandEvent& /*event*/)
{
  // The chosen folder does not become the working directory: relative paths elsewhere keep their meaning.
  wxDirDialog dialog(this, "Select Directory", wxEmptyString, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  // Cancelling the dialog keeps the folder chosen before.
  if (dialog.ShowModal() == wxID_OK)
    screenshotFolderText = dialog.GetPath();
}

void ViewPanel::OnTakeScreenshot(wxCommandEvent& /*event*/)
{
  TakeScreenshot();
}

void ViewPanel::TakeScreenshot()
{
  // With no folder chosen the command ends without a message.
  if (screenshotFolderText.mb_str(*wxConvCurrent).length() == 0)
    return;
  const wxString path = NextScreenSnapshotPath(screenshotFolderText, [](const wxString& p) { return wxFileExists(p); });
  if (path.empty()) {
    wxMessageBox("No free snapshot name is left in " + screenshotFolderText + " (0.bmp to 9999.bmp all exist).",
                 "Vexalo", wxOK | wxICON_ERROR);
    return;
  }
  // Only the program's own window is taken, never what other programs show.
  wxWindow* top = wxGetTopLevelParent(this);
  if (top == nullptr)
    return;
  const wxRect area = top->GetScreenRect();
  wxBitmap picture(area.GetWidth(), area.GetHeight());
  {
    // The inner block ends the memory DC before the bitmap is saved, since a bitmap should not be
    // used elsewhere while it is selected into a DC.
    wxScreenDC screen;
    wxMemoryDC memory(picture);
    // The source position is in screen coordinates and the target starts at 0, 0, so the window
    // fills the picture exactly.
    memory.Blit(0, 0, area.GetWidth(), area.GetHeight(), &screen, area.GetX(), area.GetY());
  }
  if (!picture.SaveFile(path, wxBITMAP_TYPE_BMP)) {
    wxMessageBox("The snapshot could not be saved as " + path + ".", "Vexalo", wxOK | wxICON_ERROR);
    return;
  }
  const wxBitmap icon = CreateBitmapFromPngResource(PNG_RESOURCE(snapshot));
  // Created only after the copy and the save, so the flash cannot appear in the picture. With no
  // timeout it does not close by itself; the lines below remove it.
  auto* flash = new wxSplashScreen(icon, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_NO_TIMEOUT, 0, nullptr, wxID_ANY,
                                   wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxSTAY_ON_TOP);
  // Paints at once, because the sleep that follows blocks the event loop and a pending repaint
  // would come too late.
  flash->Update();
  wxMilliSleep(250);
  flash->Hide();
  flash->Destroy();
}
