#pragma once
// The questions the export windows ask: a file to save, a file or folder to
// open, a yes/no question. The main window's FileQuestions answer them
// without a dialog when set (the tests); otherwise a modal dialog asks.

#include "FileQuestions.h"

#include <wx/string.h>

class wxWindow;

// "Save File" with the overwrite prompt, no default folder or name; empty = cancelled.
wxString AskSaveFile(wxWindow* parent, const FileQuestions* questions, const wxString& wildcard);
// "Open File" of one existing file; empty = cancelled.
wxString AskOpenFile(wxWindow* parent, const FileQuestions* questions, const wxString& wildcard);
// "Get Directory" of an existing folder, the working folder left as it is; empty = cancelled.
wxString AskFolder(wxWindow* parent, const FileQuestions* questions);
// Yes (true) or No, No being the default, with the warning icon.
bool AskYesNo(wxWindow* parent, const FileQuestions* questions, const wxString& caption, const wxString& message);
