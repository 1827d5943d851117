#pragma once
// Numbered pictures of the program's window saved into a chosen folder: the
// first free name "0.bmp" to "9999.bmp".

#include <wx/string.h>

#include <functional>

// The path of the next snapshot in `folder`: folder, separator, the first n
// from 0 to 9999 whose file does not exist, ".bmp". Empty when the folder is
// empty or every name is taken.
wxString NextScreenSnapshotPath(const wxString& folder, const std::function<bool(const wxString&)>& exists);
