#pragma once
// Fetches the runtime libraries and model files of the local AI tools into the
// model-file folder ("HOME" + "/.vexalo/"), one file after the other through a
// partial file that is renamed when complete. Runs on the download thread; the
// windows of a run (progress, questions, the closing message) are handled by
// a DownloadWindows object, which by default performs each on the GUI thread.

#include <wx/thread.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class wxProgressDialog;
class wxRichTextCtrl;

// Where the model files are fetched from: this address, "2.0.0/" and the file's relative name.
extern const char* const kModelFileHost;

// The window steps of one run, in the order the run performs them.
class DownloadWindows {
public:
  virtual ~DownloadWindows() = default;
  virtual void OpenProgress(int maximum) = 0;
  // Shows the value and message; true when the user pressed Cancel.
  virtual bool UpdateProgress(int value, const std::string& message) = 0;
  virtual bool WasCancelled() = 0;
  virtual void CloseProgress() = 0;
  // "Some files already exist. Do you want to replace them?": true unless the answer was No.
  virtual bool AskReplace() = 0;
  virtual void ShowMessage(const std::string& message) = 0;
};

// The windows shown on the GUI thread; the worker waits for each step.
std::unique_ptr<DownloadWindows> MakeGuiDownloadWindows(wxProgressDialog** dialogSlot);

class Download {
public:
  Download();

  // Runs the whole download; true only when every file is present at the end.
  bool SaveFile();
  // Fetches one URL into one file; false (and the file removed) on any failure.
  bool download_file(const std::string& url, const std::string& path);
  // True when every name, joined to the folder with "/", opens for reading.
  static bool checkAllFilesExist(const std::string& folder, const std::vector<std::string>& names);
  // The model-file folder for a HOME value (null: unset gives an empty folder).
  static std::string ModelFolder(const char* home);

  wxProgressDialog* progressDialog = nullptr;
  wxRichTextCtrl* outputPane = nullptr;
  std::vector<std::string> fileNames;
  wxMutex lock{wxMUTEX_RECURSIVE};

  // Settings of a run; tests point them elsewhere.
  std::string hostAddress = kModelFileHost;
  std::unique_ptr<DownloadWindows> windows;  // made for the GUI when not set
  bool folderFromHome = true;                // false: folder below is used as it is
  std::string folder;
};

// libcurl write callback: writes the block to the open file.
size_t write_callback(void* data, size_t size, size_t count, FILE* file);
