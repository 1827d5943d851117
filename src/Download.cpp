/*
 * Fetches a fixed list of files over HTTP and puts each in place only once it is complete.
 * SaveFile drives a run: it opens the progress window, makes the folders, then for each name calls
 * download_file and renames the result, and at the end checks the whole list on disk. Every window
 * step goes through OnGuiThread, which blocks the worker until the GUI thread has run it, so the
 * GUI thread must keep handling events and never wait for the worker. The progress dialog's
 * pointer lives in a slot owned by the Download object, which the window steps read and clear.
 */
#include "Download.h"

#include "AiHttp.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <iostream>

const char* const kModelFileHost = "https://downloads.vexalo.org/";

namespace {

// Runs fn on the GUI thread and waits for its result.
template <typename T>
T OnGuiThread(std::function<T()> fn)
{
  // On the GUI thread itself a queued call would wait for its own caller, so fn runs directly; the
  // same goes when there is no application to queue to.
  if (wxThread::IsMain() || wxTheApp == nullptr)
    return fn();
  // Shared because the queued lambda must be copyable and a std::promise is not.
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> result = promise->get_future();
  wxTheApp->CallAfter([promise, fn]() { promise->set_value(fn()); });
  return result.get();
}

class GuiDownloadWindows : public DownloadWindows {
public:
  explicit GuiDownloadWindows(wxProgressDialog** slot) : slot(slot) {}

  void OpenProgress(int maximum) override
  {
    *slot = OnGuiThread<wxProgressDialog*>([maximum]() {
      return new wxProgressDialog("Download", "Downloading files", maximum, nullptr,
                                  wxPD_CAN_ABORT | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME | wxPD_AUTO_HIDE);
    });
  }
  bool UpdateProgress(int value, const std::string& message) override
  {
    wxProgressDialog* dialog = *slot;
    return OnGuiThread<bool>([dialog, value, message]() {
      return dialog != nullptr && !dialog->Update(value, wxString::FromUTF8(message));
    });
  }
  bool WasCancelled() override
  {
    wxProgressDialog* dialog = *slot;
    return OnGuiThread<bool>([dialog]() { return dialog != nullptr && dialog->WasCancelled(); });
  }
  void CloseProgress() override
  {
    wxProgressDialog* dialog = *slot;
    *slot = nullptr;
    // The slot is already null here, so a later step finds no dialog instead of a destroyed one.
    // The bool result only gives the promise a value to carry.
    OnGuiThread<bool>([dialog]() {
      if (dialog != nullptr)
        dialog->Destroy();
      return true;
    });
  }
  bool AskReplace() override
  {
    return OnGuiThread<bool>([]() {
      return wxMessageBox("Some files already exist. Do you want to replace them?", "Download required files",
                          wxYES_NO | wxICON_WARNING, nullptr) != wxNO;
    });
  }
  void ShowMessage(const std::string& message) override
  {
    OnGuiThread<bool>([message]() {
      wxMessageBox(wxString::FromUTF8(message), "Download required files", wxOK | wxICON_QUESTION, nullptr);
      return true;
    });
  }

private:
  wxProgressDialog** slot;
};

bool Readable(const std::string& path)
{
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    return false;
  std::fclose(file);
  return true;
}

// Creates the folder and every missing parent.
void MakeFolders(const std::string& path)
{
  // Tries each prefix that ends before a slash, then the whole path: "/home/u/.vexalo/Models"
  // gives "/home", "/home/u", "/home/u/.vexalo" and the full path. Starting at 1 skips the root
  // slash; mkdir fails harmlessly on folders that exist.
  for (std::size_t at = 1; at <= path.size(); ++at)
    if (at == path.size() || path[at] == '/')
      ::mkdir(path.substr(0, at).c_str(), 0755);
}

}  // namespace

std::unique_ptr<DownloadWindows> MakeGuiDownloadWindows(wxProgressDialog** dialogSlot)
{
  return std::make_unique<GuiDownloadWindows>(dialogSlot);
}

size_t write_callback(void* data, size_t size, size_t count, FILE* file)
{
  // libcurl compares the result with the bytes it handed over, so a short write, as on a full
  // disk, ends the transfer with an error.
  return std::fwrite(data, size, count, file);
}

Download::Download()
{
  // Each name serves both as the end of the URL and as the path below the local folder, so the
  // "Models/" entries need that subfolder to exist before the first fetch.
  fileNames = {
      "asmjit.dll", "c10.dll", "c10_cuda.dll", "caffe2_nvrtc.dll", "cublas64_11.dll", "cublasLt64_11.dll",
      "cudart64_110.dll", "cudnn64_8.dll", "cudnn_adv_infer64_8.dll", "cudnn_cnn_infer64_8.dll",
      "cudnn_ops_infer64_8.dll", "cufft64_10.dll", "cufftw64_10.dll", "cupti64_2022.2.0.dll", "curand64_10.dll",
      "cusolver64_11.dll", "cusolverMg64_11.dll", "cusparse64_11.dll", "fbgemm.dll", "ILib.dll", "libiomp5md.dll",
      "libiompstubs5md.dll", "nvrtc-builtins64_117.dll", "nvrtc64_112_0.dll", "nvToolsExt64_1.dll", "torch.dll",
      "torch_cpu.dll", "torch_cuda.dll", "torch_cuda_cpp.dll", "torch_cuda_cu.dll", "torch_global_deps.dll",
      "CLib.dll", "ULib.dll", "uv.dll", "zlibwapi.dll",
      "Models/cell_segmentation.mdl", "Models/kidneys_axial.mdl", "Models/kidneys_coronal.mdl",
      "Models/kidneys_sagital.mdl", "Models/vertebrae_axial.mdl", "Models/vertebrae_coronal.mdl",
      "Models/vertebrae_sagital.mdl", "Models/knee_axial.mdl", "Models/knee_coronal.mdl", "Models/knee_sagital.mdl",
      "Models/pelvis_axial.mdl", "Models/pelvis_coronal.mdl", "Models/pelvis_sagital.mdl", "Models/liver_axial.mdl",
      "Models/liver_coronal.mdl", "Models/liver_sagital.mdl", "Models/spleen_axial.mdl",
      "Models/spleen_coronal.mdl", "Models/spleen_sagital.mdl", "Models/split.mdl", "Models/sharpen.mdl",
  };
}

std::string Download::ModelFolder(const char* home)
{
  return home != nullptr ? std::string(home) + "/.vexalo/" : std::string();
}

bool Download::checkAllFilesExist(const std::string& folderPath, const std::vector<std::string>& names)
{
  for (const std::string& name : names)
    if (!Readable(folderPath + "/" + name))
      return false;
  return true;
}

bool Download::download_file(const std::string& url, const std::string& path)
{
  EnsureCurlReady();
  CURL* curl = curl_easy_init();
  if (curl == nullptr)
    return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::cerr << "Failed to open file: " << path << std::endl;
    curl_easy_cleanup(curl);
    return false;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_callback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
  // Makes a status of 400 or above a failed transfer, so that an error page is not saved as the
  // file.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A download begun over https may be redirected only to https; one begun over http may go to
  // either.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, url.compare(0, 8, "https://") == 0 ? "https" : "http,https");
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Closing flushes the last buffered bytes, so a write error can show up only here and counts as
  // a failure.
  const bool closed = std::fclose(file) == 0;
  curl_easy_cleanup(curl);
  if (result == CURLE_OK && closed && status >= 200 && status <= 299)
    return true;
  std::cerr << "Download failed: " << url << " HTTP " << status << " curl: " << curl_easy_strerror(result)
            << std::endl;
  std::remove(path.c_str());
  return false;
}

bool Download::SaveFile()
{
  if (!windows)
    windows = MakeGuiDownloadWindows(&progressDialog);
  const int n = static_cast<int>(fileNames.size());
  // One more than the last value shown: with n files the updates run from 1 to n, so the
  // auto-hiding dialog does not reach its maximum while the last file is still loading.
  windows->OpenProgress(n + 1);
  std::string folderPath = folder;
  if (folderFromHome) {
    const char* home = std::getenv("HOME");
    if (home == nullptr)
      std::cout << "Error finding home directory" << std::endl;
    folderPath = ModelFolder(home);
  }
  MakeFolders(folderPath + "Models");

  bool askReplace = true, replaceExisting = true, cancelled = false;
  for (int i = 0; i < n; ++i) {
    const std::string& name = fileNames[i];
    const std::string target = folderPath + name;
    if (Readable(target)) {
      // Asked at the first file that exists; the answer holds for the rest of the run. After a No,
      // only missing files are fetched.
      if (askReplace) {
        replaceExisting = windows->AskReplace();
        askReplace = false;
      }
      if (!replaceExisting)
        continue;
    }
    windows->UpdateProgress(i + 1, "Downloading " + name);
    std::cout << "Downloading " << name << std::endl;
    const std::string partial = target + ".crdownload";
    const bool fetched = download_file(hostAddress + "2.0.0/" + name, partial);
    // Tested before the fetch result, so a cancelled run ends as cancelled even if its last
    // transfer failed too.
    if (windows->WasCancelled()) {
      std::cout << "Download canceled by user." << std::endl;
      cancelled = true;
      break;
    }
    if (!fetched) {
      std::cout << "Failed to download the file: " << name << std::endl;
      std::remove(partial.c_str());
      windows->CloseProgress();
      return false;
    }
    // The partial file lies beside its target, so the rename stays on one file system and replaces
    // an older copy in one step; until then the older copy stays usable.
    if (std::rename(partial.c_str(), target.c_str()) != 0)
      std::cout << "Failed to rename the file." << std::endl;
  }
  windows->CloseProgress();
  if (cancelled)
    return false;
  // Looks at the disk again instead of counting fetches, which also covers files that were skipped
  // or could not be renamed.
  if (checkAllFilesExist(folderPath, fileNames)) {
    windows->ShowMessage(
        "All files have been downloaded succesfully. The AI tools will be activated after restarting Vexalo.");
    return true;
  }
  windows->ShowMessage(
      "Not all files were downloaded succesfully. Please check your internet connection and try again");
  return false;
}
