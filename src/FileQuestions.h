#pragma once
// The questions the file commands ask the user. Each answer comes from a
// modal dialog unless a function is set here, which is how the tests answer
// without a dialog.

#include <wx/arrstr.h>
#include <wx/string.h>

#include <functional>

#include "MaskImport.h"

struct FileQuestions {
  // A file to open (save false) or to save (save true, the overwrite question included); empty = cancelled.
  std::function<wxString(const wxString& title, const wxString& defaultName, const wxString& wildcard, bool save)> file;
  // An existing folder; empty = cancelled.
  std::function<wxString(const wxString& title)> folder;
  // The index of the chosen item; -1 = cancelled.
  std::function<int(const wxString& caption, const wxString& message, const wxArrayString& choices)> choice;
  // OK (true) or Cancel.
  std::function<bool(const wxString& caption, const wxString& message)> confirm;
  // An error shown in a message box.
  std::function<void(const wxString& caption, const wxString& message)> notify;
  // How a new mask joins the current one.
  std::function<MaskCombine()> combine;
};
