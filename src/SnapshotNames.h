#pragma once
// The file a view snapshot goes to, from the name the user chose.

#include <wx/string.h>

struct SnapshotTarget {
  wxString path;     // the chosen name, with ".png" added when it had no extension
  bool ok = false;   // false: nothing may be written; `problem` says why
  wxString problem;
};

// A name without an extension gets ".png"; an extension other than "png" (in
// any case) is refused. Dots in folder names are not extensions.
SnapshotTarget SnapshotTargetFor(const wxString& chosen);
