#pragma once
// The folder a command writes its work files into. Free of any window, so
// every writer and the tests share one refusal.

#include <string>

// The folder text followed by exactly one "/".
std::string WorkFolderPath(const std::string& folderText);

// WorkFolderPath of `folderText` when it names an existing folder this process
// may write into; empty otherwise. An empty text is refused: joined to a file
// name it would put the file at the filesystem root.
std::string UsableWorkFolder(const std::string& folderText);

// What a refused folder is reported with.
extern const char kWorkFolderRefusal[];
