#include "FileReplacement.h"

#include "DetachedThread.h"
#include "FilterAbort.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>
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

// The folder of `target` as the user named it: "." for a bare file name.
std::string FolderOfTarget(const fs::path& target)
{
  return target.has_parent_path() ? target.parent_path().string() : std::string(".");
}

// Moves every entry of `from` into `into`, each file by one rename over what
// is there; a folder goes whole when `into` has none of its name, else its
// entries join the folder there, so that a writer of a tree of folders adds
// to the folders the user has. An entry named `last` goes after the others.
bool MoveEntries(const fs::path& from, const fs::path& into, const fs::path& last, std::string& error)
{
  std::vector<fs::path> made;
  std::error_code failed;
  for (fs::directory_iterator entry(from, failed), end; !failed && entry != end; entry.increment(failed))
    made.push_back(entry->path());
  if (failed) {
    error = "cannot read the written files in " + from.string() + ": " + failed.message();
    return false;
  }
  std::stable_partition(made.begin(), made.end(), [&](const fs::path& p) { return p.filename() != last; });
  for (const fs::path& entry : made) {
    const fs::path to = into / entry.filename();
    if (fs::is_directory(entry, failed) && fs::is_directory(to, failed)) {
      if (!MoveEntries(entry, to, fs::path(), error))
        return false;
      continue;
    }
    fs::rename(entry, to, failed);
    if (failed) {
      error = "cannot move the written file into place as " + to.string() + ": " + failed.message();
      return false;
    }
  }
  return true;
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
  // The share the writer last said it had written, below 0 until it says one.
  std::atomic<double> reported{-1.0};
  const auto runWrite = [&] {
    // A writer that watches its filters or asks between its slices or files
    // (FilterAbort.h) says how far it is, and stops at its next question once
    // the save is cancelled.
    const filterabort::Scope stopping([&cancelled, &reported](double fraction) {
      reported = std::min(1.0, std::max(0.0, fraction));
      return !cancelled;
    });
    try {
      ok = write(temporary, writeError);
    } catch (const std::exception& e) {
      writeError = e.what();
    } catch (...) {
      writeError = "the writer stopped on an unknown error";
    }
  };
  // A writer that says nothing of its progress is measured by the bytes in
  // its folder, counted every tenth ask only: a series of thousands of files
  // would otherwise cost as many looks at the disk twenty times a second.
  int asks = 0;
  double share = 0.0;
  const auto shareWritten = [&] {
    if (reported >= 0.0)
      return reported.load();
    if (expectedBytes > 0 && asks++ % 10 == 0)
      share = std::min(1.0, static_cast<double>(BytesIn(folder)) / static_cast<double>(expectedBytes));
    return share;
  };
  // Without a thread to spare the write runs here, and a Cancel waits for its end.
  RunBeside(
      runWrite,
      [&] {
        // Still asked after a Cancel, so that the caller's window stays alive
        // while the writer reaches its end; that answer changes nothing.
        if (going && !going(cancelled ? 0.0 : shareWritten()))
          cancelled = true;
      },
      std::chrono::milliseconds(50));
  if (cancelled || !ok) {
    removeFolder();
    if (!ok && !cancelled) {
      // The writer speaks of its temporary folder; the user knows the folder
      // the files were to go in.
      error = InFolder(writeError, folder.string(), FolderOfTarget(target));
    }
    return cancelled ? WriteOutcome::Cancelled : WriteOutcome::Failed;
  }
  // Every file the writer made goes beside the target; the target's own file
  // last, so that a header never names a data file that is not yet there.
  if (!MoveEntries(folder, FolderOfTarget(target), target.filename(), error)) {
    removeFolder();
    return WriteOutcome::Failed;
  }
  removeFolder();
  return WriteOutcome::Written;
}

std::string InFolder(std::string text, const std::string& temporaryFolder, const std::string& folder)
{
  if (temporaryFolder.empty())
    return text;
  for (std::size_t at = text.find(temporaryFolder); at != std::string::npos;
       at = text.find(temporaryFolder, at + folder.size()))
    text.replace(at, temporaryFolder.size(), folder);
  return text;
}
