#include "FileReplacement.h"

#include "DetachedThread.h"
#include "FilterAbort.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder of its own beside `target`; empty when none can be made there.
fs::path NewFolderBeside(const fs::path& target, std::string& error)
{
  static std::atomic<unsigned> serial{0};
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = folder / (".vexalo-saving-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(serial.fetch_add(1)));
    std::error_code failed;
    if (fs::create_directory(candidate, failed))
      return candidate;
    if (failed) {
      error = "cannot write in the folder " + folder.string() + ": " + failed.message();
      return {};
    }
  }
  error = "cannot make a temporary folder in " + folder.string();
  return {};
}

std::uint64_t BytesIn(const fs::path& folder)
{
  std::uint64_t total = 0;
  std::error_code failed;
  for (fs::directory_iterator entry(folder, failed), end; !failed && entry != end; entry.increment(failed)) {
    std::error_code size;
    const auto bytes = entry->file_size(size);
    if (!size)
      total += bytes;
  }
  return total;
}

}  // namespace

WriteOutcome WriteThroughTemporary(const std::string& path,
                                   const std::function<bool(const std::string&, std::string&)>& write,
                                   const std::function<bool(double)>& going, std::uint64_t expectedBytes,
                                   std::string& error)
{
  const fs::path target(path);
  if (!target.has_filename()) {
    error = "the file " + path + " has no name";
    return WriteOutcome::Failed;
  }
  const fs::path folder = NewFolderBeside(target, error);
  if (folder.empty())
    return WriteOutcome::Failed;
  const auto removeFolder = [&folder] {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  };
  std::atomic<bool> cancelled{going && !going(0.0)};
  if (cancelled) {
    removeFolder();
    return WriteOutcome::Cancelled;
  }
  const std::string temporary = (folder / target.filename()).string();
  std::string writeError;
  bool ok = false;
  std::atomic<bool> finished{false};
  const auto runWrite = [&] {
    // A writer that watches its filters or asks between its slices or files
    // (FilterAbort.h) stops at its next question once the save is cancelled.
    const filterabort::Scope stopping([&cancelled](double) { return !cancelled; });
    try {
      ok = write(temporary, writeError);
    } catch (const std::exception& e) {
      writeError = e.what();
    }
    finished = true;
  };
  std::thread writer;
  if (StartThread(runWrite, &writer)) {
    while (!finished) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!going)
        continue;
      // Still asked after a Cancel, so that the caller's window stays alive
      // while the writer reaches its end; that answer changes nothing.
      const double share = cancelled || expectedBytes == 0
                               ? 0.0
                               : std::min(1.0, static_cast<double>(BytesIn(folder)) / static_cast<double>(expectedBytes));
      if (!going(share))
        cancelled = true;
    }
    writer.join();
  } else {
    // No thread to spare: the write runs here, and a Cancel waits for its end.
    runWrite();
  }
  if (cancelled || !ok) {
    removeFolder();
    if (!ok && !cancelled) {
      // The writer speaks of the temporary file; the user chose the other.
      error = writeError;
      for (std::size_t at = error.find(temporary); at != std::string::npos; at = error.find(temporary, at + path.size()))
        error.replace(at, temporary.size(), path);
    }
    return cancelled ? WriteOutcome::Cancelled : WriteOutcome::Failed;
  }
  // Every file the writer made goes beside the target; the target's own file
  // last, so that a header never names a data file that is not yet there.
  std::vector<fs::path> made;
  std::error_code failed;
  for (fs::directory_iterator entry(folder, failed), end; !failed && entry != end; entry.increment(failed))
    made.push_back(entry->path());
  std::stable_partition(made.begin(), made.end(), [&](const fs::path& p) { return p.filename() != target.filename(); });
  for (const fs::path& file : made) {
    fs::rename(file, target.parent_path() / file.filename(), failed);
    if (failed) {
      error = "cannot move the written file into place as " + (target.parent_path() / file.filename()).string() +
              ": " + failed.message();
      removeFolder();
      return WriteOutcome::Failed;
    }
  }
  removeFolder();
  return WriteOutcome::Written;
}
