#pragma once
// A save under a progress window with Cancel. The writer runs on a worker
// thread through WriteThroughTemporary, so a Cancel or a failure leaves
// whatever was at the path (and a writer of several files leaves the folder
// as it was); the window repaints until the writer has ended, a cancelled one
// included.

#include "FileReplacement.h"

#include <cstdint>
#include <functional>
#include <string>

class wxWindow;

// `path` is the file the save is known by (for a folder of files, its first
// file); `write(temporaryPath, error)` writes it, and the other files of the
// save beside it.
WriteOutcome WriteWithCancel(wxWindow* parent, const std::string& path,
                             const std::function<bool(const std::string& temporaryPath, std::string& error)>& write,
                             std::uint64_t expectedBytes, std::string& error);

enum class SavedAs { File, Folder };

// What the output pane says of a cancelled save: nothing was written, and the
// file (or the folder, for a save of several files) is as it was.
std::string SaveCancelledText(SavedAs what);
