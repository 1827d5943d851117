/*
 * Checks and normalises the work folder's path, and swaps a pair of files in together, undoing the
 * first rename when the second fails.
 */
#include "WorkFolder.h"

#include <filesystem>

#include <unistd.h>

const char kWorkFolderRefusal[] = "Choose an existing, writable work folder first";
const char kReadWorkFolderRefusal[] = "Choose an existing work folder first";

const char* WorkFolderRefusal(WorkFolderUse use)
{
  return use == WorkFolderUse::Write ? kWorkFolderRefusal : kReadWorkFolderRefusal;
}

std::string WorkFolderPath(const std::string& folderText)
{
  std::string path = folderText;
  // Stops at one character so that the root survives: "/data//" becomes "/data", while "//"
  // becomes "/".
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  if (path == "/")
    return path;
  return path + "/";
}

std::string UsableWorkFolder(const std::string& folderText, WorkFolderUse use)
{
  if (folderText.empty())
    return std::string();
  std::error_code failed;
  // Execute permission on a folder is what allows reaching the files in it, so both uses need it.
  const int needed = use == WorkFolderUse::Write ? W_OK | X_OK : R_OK | X_OK;
  if (!std::filesystem::is_directory(folderText, failed) || access(folderText.c_str(), needed) != 0)
    return std::string();
  return WorkFolderPath(folderText);
}

bool ReplacePair(const std::string& firstNew, const std::string& first, const std::string& secondNew,
                 const std::string& second)
{
  namespace fs = std::filesystem;
  const std::string previous = first + ".previous";
  std::error_code failed, ignored;
  // A leftover from an earlier run would make the hard link fail.
  fs::remove(previous, ignored);
  const bool hadFirst = fs::exists(first, failed);
  if (hadFirst) {
    // The link keeps the old contents reachable after the rename replaces `first`; a filesystem
    // that refuses links gets a copy.
    fs::create_hard_link(first, previous, failed);
    if (failed && !fs::copy_file(first, previous, fs::copy_options::overwrite_existing, failed))
      return false;
  }
  fs::rename(firstNew, first, failed);
  if (failed) {
    fs::remove(previous, ignored);
    return false;
  }
  fs::rename(secondNew, second, failed);
  if (!failed) {
    fs::remove(previous, ignored);
    return true;
  }
  // Without an earlier `first`, undoing means removing the file just moved in.
  if (hadFirst)
    fs::rename(previous, first, ignored);
  else
    fs::remove(first, ignored);
  return false;
}
