// Opening and saving files from the main window.
#include "Vexalo.h"

#include <wx/filename.h>

void MyFrame::LoadFile(const wxString& path)
{
  // The openers of each file type plug in here; until one takes the file it is reported, not opened.
  const wxString reason = wxFileName::Exists(path) ? "this file type is not supported" : "no such file or folder";
  outputPane->WriteText(wxString::Format("Cannot open \"%s\": %s.\n", path, reason));
}
