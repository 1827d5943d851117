/*
 * Puts each question either to a callback in FileQuestions or, when that callback is not set, to a
 * modal wxWidgets dialog. A cancelled file or folder dialog becomes an empty string, so callers
 * test the path and not a dialog code.
 */
#include "ExportDialogs.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

wxString AskSaveFile(wxWindow* parent, const FileQuestions* questions, const wxString& wildcard)
{
  // Each callback is tested on its own, so a FileQuestions may answer some questions and leave the
  // others to dialogs.
  if (questions != nullptr && questions->file)
    return questions->file("Save File", "", wildcard, true);
  wxFileDialog dialog(parent, "Save File", wxEmptyString, wxEmptyString, wildcard,
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

wxString AskOpenFile(wxWindow* parent, const FileQuestions* questions, const wxString& wildcard)
{
  if (questions != nullptr && questions->file)
    return questions->file("Open File", "", wildcard, false);
  wxFileDialog dialog(parent, "Open File", wxEmptyString, wxEmptyString, wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

wxString AskFolder(wxWindow* parent, const FileQuestions* questions)
{
  if (questions != nullptr && questions->folder)
    return questions->folder("Get Directory");
  wxDirDialog dialog(parent, "Get Directory", wxEmptyString, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

bool AskYesNo(wxWindow* parent, const FileQuestions* questions, const wxString& caption, const wxString& message)
{
  if (questions != nullptr && questions->confirm)
    return questions->confirm(caption, message);
  wxMessageDialog dialog(parent, message, caption, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
  // Any result other than Yes counts as a refusal.
  return dialog.ShowModal() == wxID_YES;
}
