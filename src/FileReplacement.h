#pragma once
// Writing a file so that a failure or a Cancel leaves whatever was at its
// path as it was. The writer writes into a fresh folder beside the path,
// under the path's own file name, so that a format that writes a second file
// (a header's data file) names it alike; only when it has written everything
// is every file it made moved into place, each by one rename; a folder it
// made joins the folder of that name beside the path, or goes whole when there
// is none. Knows nothing of windows.

#include <cstdint>
#include <functional>
#include <string>

enum class WriteOutcome { Written, Failed, Cancelled };

// `write(temporaryPath, error)` runs on a worker thread. `going(fraction)` is
// asked on the calling thread before the worker starts and then about twenty
// times a second until it ends, with the share written so far (what the
// writer last told filterabort::Check or a watched filter, else the bytes in
// the folder over `expectedBytes`, at most 1); a false answer cancels, and the
// asking goes on (with 0) until the writer has ended, so that the caller can
// keep its window alive meanwhile. A writer that watches its toolkit filters
// or asks `filterabort::Check` between its slices or files stops at its next
// question; the others cannot be stopped halfway and are waited for. The
// files of a cancelled write are then deleted. A failed write's `error` names
// the folder of `path` wherever the writer's message named its temporary one.
WriteOutcome WriteThroughTemporary(const std::string& path,
                                   const std::function<bool(const std::string& temporaryPath, std::string& error)>& write,
                                   const std::function<bool(double fraction)>& going, std::uint64_t expectedBytes,
                                   std::string& error);

// `text` (a file name, a writer's message) with the temporary folder a save's
// files were written in replaced by `folder`, where the user looks for them.
std::string InFolder(std::string text, const std::string& temporaryFolder, const std::string& folder);
