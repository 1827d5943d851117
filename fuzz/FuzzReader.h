#pragma once
// For the targets whose inputs cross the reader process as the program's
// reads do. The reader is started once, before the first input, and waited
// for, so that its start (slow under the sanitizers) lies outside every
// input's time-out. A reader that dies on an input is a refused file, as in
// the program, when the toolkit ended it (a failed assertion, a fault in the
// toolkit's own code); when the reader's sanitizers report a fault whose
// place is this program's own source, the target stops with that report, as
// it would on a crash in process.
#include "ChildProcess.h"
#include "FuzzInput.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#ifndef VEXALO_SOURCE_DIR
#error "VEXALO_SOURCE_DIR names the program's source folder"
#endif

extern char** environ;

namespace fuzzreader {

inline std::string& ReportFolder()
{
  static std::string folder;
  return folder;
}

inline void AddOption(const char* variable, const std::string& option)
{
  const char* before = std::getenv(variable);
  const std::string value = before != nullptr && *before != '\0' ? std::string(before) + ":" + option : option;
  setenv(variable, value.c_str(), 1);
}

// Whether a place "folder/file.cpp:12:3" is one of this program's sources.
// The compiler may have been handed them by a relative path, so the file is
// looked for in the source folder by its name after the last "src/".
inline bool OwnSource(const std::string& place)
{
  const size_t at = place.rfind("src/");
  if (at == std::string::npos)
    return false;
  const std::string name = place.substr(at + 4, place.find(':', at) - at - 4);
  return !name.empty() && name.find('/') == std::string::npos &&
         std::ifstream(std::string(VEXALO_SOURCE_DIR) + "/" + name).good();
}

// Where a frame the reader's sanitizers printed without symbols lies,
// "(/folder/module+0x1f2e)": the module and the offset in it; false for
// another line.
inline bool FrameModule(const std::string& line, std::string& module, std::string& offset)
{
  const size_t open = line.find(" ("), plus = line.find("+0x", open), close = line.find(')', plus);
  if (open == std::string::npos || plus == std::string::npos || close == std::string::npos)
    return false;
  module = line.substr(open + 2, plus - open - 2);
  offset = line.substr(plus + 1, close - plus - 1);
  return true;
}

// The innermost function and place ("name file:line:col") of an offset in
// the reader program, from a symbolizer started once and kept; empty when it
// gives none. The reader's sanitizers leave symbols out: a reader that a
// toolkit ended would otherwise wait for a symbolizer to start and read the
// symbols of every library on its stack, the larger part of what each such
// input costs.
inline std::string SymbolizedPlace(const std::string& module, const std::string& offset)
{
  static FILE* ask = nullptr;
  static FILE* answer = nullptr;
  if (ask == nullptr) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string object = "--obj=" + module;
    char* argv[] = {const_cast<char*>("llvm-symbolizer"), const_cast<char*>(object.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "llvm-symbolizer", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Without it no fault could be told to be this program's.
    if (spawned != 0) {
      std::cerr << "The symbolizer llvm-symbolizer does not start." << std::endl;
      std::abort();
    }
    ask = ::fdopen(in[1], "w");
    answer = ::fdopen(out[0], "r");
  }
  // The answer is a function and a place for each inlined frame, innermost
  // first, then an empty line.
  std::fprintf(ask, "%s\n", offset.c_str());
  std::fflush(ask);
  std::string lines[2];
  char line[4096];
  for (int n = 0;; ++n) {
    if (std::fgets(line, sizeof line, answer) == nullptr) {
      std::cerr << "The symbolizer ended." << std::endl;
      std::abort();
    }
    if (line[0] == '\n')
      break;
    if (n < 2)
      lines[n] = std::string(line, std::strcspn(line, "\n"));
  }
  return lines[1].empty() ? std::string() : lines[0] + " " + lines[1];
}

// Whether a frame ("name file:line:col") is one of the sanitizers' runtime.
inline bool RuntimeFrame(const std::string& frame)
{
  for (const char* mark : {"compiler-rt", "__interceptor_", "__asan", "__sanitizer", "__ubsan"})
    if (frame.find(mark) != std::string::npos)
      return true;
  return false;
}

// Whether the place a report names lies in this program's sources: the
// first stack frame outside the sanitizers' runtime for an address report,
// the place of the error for an undefined-behaviour report. Only frames in
// the reader program (the toolkits' libraries hold none of this program's
// code) are symbolized.
inline bool NamesOwnCode(const std::string& report, const std::string& reader)
{
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t error = line.find(": runtime error:");
    if (error != std::string::npos)
      return OwnSource(line.substr(0, error));
    const size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line[at] != '#')
      continue;
    std::string module, offset, frame;
    if (line.find(" in ") != std::string::npos)
      frame = line.substr(line.find(" in ") + 4);
    else if (FrameModule(line, module, offset) && module == reader)
      frame = SymbolizedPlace(module, offset);
    else if (!module.empty())
      return false;
    if (frame.empty() || RuntimeFrame(frame))
      continue;
    return OwnSource(frame.substr(frame.find_last_of(' ') + 1));
  }
  return false;
}

// The reader program the zygote runs, whose frames may be this program's.
inline std::string& ReaderProgram()
{
  static std::string path;
  return path;
}

inline double& StallSeconds()
{
  static double seconds = 8;
  return seconds;
}

inline long& ReaderAwaited()
{
  static long pid = -1;
  return pid;
}

struct Zygote {
  pid_t pid = -1;
  std::string socket;
};
inline Zygote& TheZygote()
{
  static Zygote zygote;
  return zygote;
}

// A reader the zygote cannot make ends at once, which the program's side
// takes for a file that killed its reader: every later input would look
// refused. So the zygote must still run and listen where the launchers look.
inline void CheckZygote()
{
  const Zygote& zygote = TheZygote();
  int status = 0;
  struct stat socket {};
  if (::waitpid(zygote.pid, &status, WNOHANG) != 0 || ::stat(zygote.socket.c_str(), &socket) != 0 ||
      !S_ISSOCK(socket.st_mode)) {
    std::cerr << "The reader zygote has ended or its socket " << zygote.socket << " is gone." << std::endl;
    std::abort();
  }
}

// Starts the reader program, next to the fuzzer, as the zygote that forks a
// reader for each launcher, and makes the launcher the reader the program's
// side starts; returns once the zygote listens.
inline void StartZygote(const std::string& folder)
{
  std::error_code failed;
  const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe", failed).parent_path();
  const std::string reader = (here / "vexalo-reader").string(), socket = folder + "/zygote";
  ReaderProgram() = reader;
  setenv("VEXALO_FUZZ_ZYGOTE", socket.c_str(), 1);
  std::string mode = "--zygote";
  char* argv[] = {const_cast<char*>(reader.c_str()), mode.data(), const_cast<char*>(socket.c_str()), nullptr};
  pid_t pid = -1;
  if (failed || posix_spawn(&pid, reader.c_str(), nullptr, nullptr, argv, environ) != 0) {
    std::cerr << "Cannot start " << reader << std::endl;
    std::abort();
  }
  TheZygote() = Zygote{pid, socket};
  for (int tries = 0; tries < 30000; ++tries) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    const bool listening = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    if (listening)
      break;
    usleep(10000);
  }
  SetReaderProgram((here / "vexalo-reader-launch").string());
}

// Waits for the reader to answer a request it refuses at once. A reader
// loading its libraries reads no file for seconds, which would look like a
// stall; the time it takes to start is the fuzzer's, not an input's.
inline bool AwaitReader()
{
  SetReaderStallLimit(300);
  ChildFailure failure;
  RunInReader(ReaderRequest("fuzz-ready"), nullptr, [](ParentStream&) { return true; }, {}, {"reader", "nothing"},
              failure);
  SetReaderStallLimit(StallSeconds());
  ReaderAwaited() = ReaderProcessId();
  return !failure.crashed;
}

}  // namespace fuzzreader

// Starts the reader and waits until it answers. What one read in the reader
// may take is bounded to `bytes`: every file it makes (its memory files for
// pixels among them) and every single allocation, so that a lying header
// cannot take the machine's memory there, where the fuzzer's own limits do
// not reach, nor spend an input's time filling what it asked for (the inputs
// are of a few kilobytes, their images small). A reader
// that makes no progress for `stallSeconds` is ended as the program ends it,
// before the fuzzer's time-out.
inline void FuzzStartReader(unsigned long long bytes = 16ull << 20, double stallSeconds = 5)
{
#ifdef VEXALO_FUZZ_HERE
  // The twin runs every job here: no reader, and the fuzzer's own limits hold.
  (void)bytes;
  (void)stallSeconds;
  RunReaderJobsHere(true);
  return;
#endif
  // The private folder holds the zygote's socket and, in a folder of their
  // own, the reports of the readers' sanitizers, which are read and removed
  // after each input; the socket must outlive every input.
  static std::string folder;
  char pattern[] = "/tmp/vexalo-fuzz-reader-XXXXXX";
  const char* made = mkdtemp(pattern);
  std::error_code failed;
  if (made == nullptr || !std::filesystem::create_directory(std::string(made) + "/reports", failed))
    std::abort();
  folder = made;
  fuzzreader::ReportFolder() = folder + "/reports";
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  // The fuzzer has read its own options already; the reader reads these. A
  // lying header's allocation fails there as it would without memory to
  // spare, instead of taking it from the other readers of a parallel run.
  const std::string& reports = fuzzreader::ReportFolder();
  fuzzreader::AddOption("ASAN_OPTIONS", "log_path=" + reports + "/asan:symbolize=0:max_allocation_size_mb=" +
                                            std::to_string(std::max(1ull, bytes >> 20)) +
                                            ":allocator_may_return_null=1");
  fuzzreader::AddOption("UBSAN_OPTIONS", "log_path=" + reports + "/ubsan:symbolize=0");
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit files{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &files);
  fuzzreader::StallSeconds() = stallSeconds;
  fuzzreader::StartZygote(folder);
  std::string error;
  if (!StartReader(&error)) {
    std::cerr << "The reader does not start: " << error << std::endl;
    std::abort();
  }
  if (!fuzzreader::AwaitReader()) {
    std::cerr << "The reader does not answer." << std::endl;
    std::abort();
  }
}

// After an input: stops the target on a report of the reader's sanitizers
// that names this program's own code; other reports (the toolkit's faults,
// which end the reader as they would in the program) are let go. A reader
// that died is replaced by one the zygote forked ahead, which greets at
// once: only the zygote is checked here, not waited on.
inline void FuzzCheckReader()
{
#ifdef VEXALO_FUZZ_HERE
  return;
#endif
  if (ReaderProcessId() != fuzzreader::ReaderAwaited()) {
    fuzzreader::CheckZygote();
    fuzzreader::ReaderAwaited() = ReaderProcessId();
  }
  const std::string& folder = fuzzreader::ReportFolder();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr)
    return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.')
      names.push_back(folder + "/" + entry->d_name);
  closedir(dir);
  for (const std::string& name : names) {
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(name.c_str());
    if (fuzzreader::NamesOwnCode(text.str(), fuzzreader::ReaderProgram())) {
      std::cerr << "The reader stopped on a fault in the program's own code (its frames in "
                << fuzzreader::ReaderProgram() << " are told by llvm-symbolizer --obj=" << fuzzreader::ReaderProgram()
                << " OFFSET):\n"
                << text.str() << std::endl;
      std::abort();
    }
  }
}

// The body of the targets whose input is one file of a kind its name tells:
// the first byte picks the name from `names`, the rest is the file, which
// `read` hands to the reader; then the reader's reports are checked.
template <size_t N, typename Read>
int FuzzReadNamedFile(const uint8_t* data, size_t size, const char* const (&names)[N], const Read& read)
{
  if (size < 1)
    return 0;
  read(FuzzFile(names[data[0] % N], data + 1, size - 1));
  FuzzCheckReader();
  return 0;
}
