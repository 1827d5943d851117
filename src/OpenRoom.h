#pragma once
// Where a volume about to be opened finds its memory, as RoomToOpen
// (FileDispatch.h) decides: beside the images shown, after they have gone,
// or nowhere. For the openers of image files and of DICOM folders alike.

#include <wx/string.h>

#include <cstdint>

class MyFrame;
struct ImageFileInfo;

// The bytes a volume takes while it is read (`needed`) and once shown (`kept`).
struct BytesToOpen {
  std::uint64_t needed = 0, kept = 0;
};

// Before a volume is read, once its header has been read and the question
// about unsaved edits answered: the images shown stay beside it, go first
// (as a Clear takes them, undo steps and all), or the open is refused with
// the figures, as RoomToOpen decides. False when nothing is to be opened.
class RoomToOpenFile {
public:
  RoomToOpenFile(MyFrame& f, const wxString& path) : f(f), path(path) {}

  // For an image file of header `info`, as colour or as its header says.
  bool Make(const ImageFileInfo& info, bool asColour = false);
  bool Make(const BytesToOpen& bytes);

  // After an open that failed: where the images shown went to make room, the
  // window is empty, and says why where the user looks.
  void Failed() const;

private:
  MyFrame& f;
  const wxString path;
  bool shownWent = false;
};
