#pragma once
// The folder a command writes its work files into. Free of any window, so
// every writer and the tests share one refusal.

#include <string>

// The folder text followed by exactly one "/".
std::string WorkFolderPath(const std::string& folderText);

// What a command does with the work folder: writes its files there, or only
// reads files an earlier command wrote.
enum class WorkFolderUse { Write, Read };

// WorkFolderPath of `folderText` when it names an existing folder this process
// may write into (or, for a reading command, read from); empty otherwise. An
// empty text is refused: joined to a file name it would put the file at the
// filesystem root.
std::string UsableWorkFolder(const std::string& folderText, WorkFolderUse use = WorkFolderUse::Write);

// What a refused folder is reported with, by use.
extern const char kWorkFolderRefusal[];
extern const char kReadWorkFolderRefusal[];
const char* WorkFolderRefusal(WorkFolderUse use);

// Renames `firstNew` over `first` and `secondNew` over `second`: both or
// neither. A rename over a name replaces its file in one step, so neither name
// ever lacks a file it had; the file `first` held is kept under a second name
// until `second` is in place, so that a failed second rename puts it back.
// False when a rename failed: the two names then hold what they held before,
// and the new files that were not moved in stay where they are.
bool ReplacePair(const std::string& firstNew, const std::string& first, const std::string& secondNew,
                 const std::string& second);
