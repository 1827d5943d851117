#pragma once
// Writing a file so that a failure or a Cancel leaves whatever was at its
// path as it was. The writer writes into a fresh folder beside the path,
// under the path's own file name, so that a format that writes a second file
// (a header's data file) names it alike; only when it has written everything
// is every file it made moved into place, each by one rename. Knows nothing
// of windows.

#include <cstdint>
#include <functional>
#include <string>

enum class WriteOutcome { Written, Failed, Cancelled };

// `write(temporaryPath, error)` runs on a worker thread. `going(fraction)` is
// asked on the calling thread before the worker starts and then about twenty
// times a second until it ends, with the share written so far (bytes in the
// folder over `expectedBytes`, at most 1); a false answer cancels. The
// toolkit's writers cannot be stopped halfway, so a cancelled write is waited
// for and its files are then deleted.
WriteOutcome WriteThroughTemporary(const std::string& path,
                                   const std::function<bool(const std::string& temporaryPath, std::string& error)>& write,
                                   const std::function<bool(double fraction)>& going, std::uint64_t expectedBytes,
                                   std::string& error);
