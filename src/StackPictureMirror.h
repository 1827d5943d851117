#pragma once
// Mirroring the picture file of a section or a tile of the stack after asking:
// the step both flip commands take before they show the mirrored picture.

class MyFrame;
class wxString;

// Asks (naming the file by its real path, since the table may name any file,
// and the backup the first flip keeps) whether the picture file `file` of the
// section or tile (`what`) may be rewritten mirrored across x or y, and
// mirrors it. False, said in the output pane, when the user declines or the
// file cannot be mirrored; the file is then unchanged.
bool MirrorPictureFileAsked(MyFrame& f, const wxString& file, const wxString& what, bool acrossX);
