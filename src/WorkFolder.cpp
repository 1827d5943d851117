#include "WorkFolder.h"

#include <filesystem>

#include <unistd.h>

const char kWorkFolderRefusal[] = "Choose an existing, writable work folder first";

std::string WorkFolderPath(const std::string& folderText)
{
  std::string path = folderText;
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  if (path == "/")
    return path;
  return path + "/";
}

std::string UsableWorkFolder(const std::string& folderText)
{
  if (folderText.empty())
    return std::string();
  std::error_code failed;
  if (!std::filesystem::is_directory(folderText, failed) || access(folderText.c_str(), W_OK | X_OK) != 0)
    return std::string();
  return WorkFolderPath(folderText);
}
