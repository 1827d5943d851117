#include "DicomSafeRead.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <itkMacro.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum : char { kResult = 'R', kToolkitError = 'E' };

// The child's half of the pipe: everything it sends, in order, after the mark
// of a result. A write that fails (the parent gave up) ends the child.
class ChildStream {
public:
  explicit ChildStream(int fd) : fd_(fd) {}
  bool Started() const { return started_; }
  void Bytes(const void* data, size_t size)
  {
    if (!started_) {
      started_ = true;
      const char mark = kResult;
      Write(&mark, 1);
    }
    Write(data, size);
  }
  void Error(const std::string& text)
  {
    started_ = true;
    const char mark = kToolkitError;
    Write(&mark, 1);
    const uint64_t size = text.size();
    Write(&size, sizeof size);
    Write(text.data(), text.size());
  }
  template <typename T>
  void Value(const T& value)
  {
    Bytes(&value, sizeof value);
  }
  void Text(const std::string& text)
  {
    Value<uint64_t>(text.size());
    Bytes(text.data(), text.size());
  }

private:
  void Write(const void* data, size_t size)
  {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(fd_, at, size);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        ::_exit(3);
      at += n;
      size -= static_cast<size_t>(n);
    }
  }
  int fd_;
  bool started_ = false;
};

// The parent's half; false from the first read that the child did not send.
class ParentStream {
public:
  explicit ParentStream(int fd) : fd_(fd) {}
  bool Bytes(void* data, size_t size)
  {
    char* at = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t n = ::read(fd_, at, size);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      at += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  template <typename T>
  bool Value(T& value)
  {
    return Bytes(&value, sizeof value);
  }
  bool Text(std::string& text)
  {
    uint64_t size = 0;
    // No text the readers send comes near this; a larger count is a broken stream.
    if (!Value(size) || size > (uint64_t{1} << 32))
      return false;
    text.resize(static_cast<size_t>(size));
    return Bytes(text.data(), text.size());
  }

private:
  int fd_;
};

// Runs `work` in a forked copy of the program. The copy sends kResult and
// then what `work` writes, or kToolkitError and the error's text when `work`
// throws before it has sent anything; `collect`
// reads the result in the parent. `progress` lets the copy say which of
// `names` it is reading, so that a crash can name the file.
bool RunInChild(const std::function<void(ChildStream&, std::atomic<long>&)>& work,
                const std::function<bool(ParentStream&)>& collect, const std::vector<std::string>& names,
                DicomReadFailure& failure)
{
  void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    failure.text = std::string("Cannot start the DICOM reader: ") + std::strerror(errno);
    return false;
  }
  auto* progress = new (shared) std::atomic<long>(-1);
  int fds[2];
  if (::pipe(fds) != 0) {
    failure.text = std::string("Cannot start the DICOM reader: ") + std::strerror(errno);
    ::munmap(shared, sizeof(std::atomic<long>));
    return false;
  }
  // What is buffered now would otherwise be written twice, once by each process.
  std::cout.flush();
  std::cerr.flush();
  const pid_t pid = ::fork();
  if (pid < 0) {
    failure.text = std::string("Cannot start the DICOM reader: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    ::munmap(shared, sizeof(std::atomic<long>));
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    // A crash here ends only this copy, quietly: no inherited handler runs and no core file is left.
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
      std::signal(sig, SIG_DFL);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Standard output may be bound to a window of the parent; the copy must not touch it.
    std::ostringstream swallowed;
    std::cout.rdbuf(swallowed.rdbuf());
    ChildStream out(fds[1]);
    try {
      work(out, *progress);
    } catch (const itk::ExceptionObject& e) {
      if (out.Started())
        ::_exit(4);
      std::ostringstream text;
      text << e;
      out.Error(text.str());
    } catch (const std::exception& e) {
      if (out.Started())
        ::_exit(4);
      out.Error(e.what());
    } catch (...) {
      ::_exit(4);
    }
    ::close(fds[1]);
    ::_exit(0);
  }

  ::close(fds[1]);
  ParentStream in(fds[0]);
  char kind = 0;
  bool received = in.Value(kind);
  std::string error;
  if (received && kind == kResult)
    received = collect(in);
  else if (received && kind == kToolkitError)
    received = in.Text(error);
  else
    received = false;
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const long reading = progress->load();
  ::munmap(shared, sizeof(std::atomic<long>));

  const bool exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (received && exitedCleanly && kind == kResult)
    return true;
  if (received && exitedCleanly) {
    failure.text = error;
    return false;
  }
  failure.crashed = true;
  std::string file = "the DICOM data";
  if (reading >= 0 && static_cast<size_t>(reading) < names.size())
    file = names[static_cast<size_t>(reading)];
  const std::string how = WIFSIGNALED(status) ? std::string(strsignal(WTERMSIG(status))) : "it stopped";
  failure.text = "The DICOM reader failed on " + file + " (" + how +
                 "). The file is damaged or of a kind the reader cannot handle; nothing was opened.";
  return false;
}

// The toolkit reads a file whose pixel data is cut short and fills the rest
// with whatever; such a file is refused instead. Values longer than 4 KiB are
// skipped, not read, so this costs a header read.
void RefuseIncompleteFile(const std::string& path)
{
  DcmFileFormat file;
  const OFCondition status = file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
  DcmElement* pixels = nullptr;
  if ((status == EC_StreamNotifyClient || status == EC_InvalidStream) &&
      file.getDataset()->findAndGetElement(DCM_PixelData, pixels).good())
    throw std::runtime_error(path + " ends before its pixel data does: the file is incomplete.");
}

void SendTags(ChildStream& out, const DicomTextTags& tags)
{
  out.Value<uint64_t>(tags.size());
  for (const auto& [key, value] : tags) {
    out.Text(key);
    out.Text(value);
  }
}

bool ReceiveTags(ParentStream& in, DicomTextTags& tags)
{
  uint64_t count = 0;
  if (!in.Value(count))
    return false;
  for (uint64_t i = 0; i < count; ++i) {
    std::string key, value;
    if (!in.Text(key) || !in.Text(value))
      return false;
    tags[key] = std::move(value);
  }
  return true;
}

void SendRead(ChildStream& out, const DicomRead& read)
{
  SendTags(out, read.lastTags);
  const DicomSliceScan& s = read.scan;
  out.Value(s.zMin);
  out.Value(s.zMax);
  out.Value(s.locMin);
  out.Value(s.locMax);
  out.Value(s.positions);
  out.Value(s.locations);
  out.Value<uint64_t>(s.files);
  const DicomVolume* v = read.volume;
  const auto size = v->GetLargestPossibleRegion().GetSize();
  for (unsigned d = 0; d < 3; ++d) {
    out.Value<uint64_t>(size[d]);
    out.Value(v->GetSpacing()[d]);
    out.Value(v->GetOrigin()[d]);
    for (unsigned c = 0; c < 3; ++c)
      out.Value(v->GetDirection()[d][c]);
  }
  out.Bytes(v->GetBufferPointer(), v->GetLargestPossibleRegion().GetNumberOfPixels() * sizeof(float));
}

bool ReceiveRead(ParentStream& in, DicomRead& read)
{
  if (!ReceiveTags(in, read.lastTags))
    return false;
  DicomSliceScan& s = read.scan;
  uint64_t files = 0;
  if (!in.Value(s.zMin) || !in.Value(s.zMax) || !in.Value(s.locMin) || !in.Value(s.locMax) || !in.Value(s.positions) ||
      !in.Value(s.locations) || !in.Value(files))
    return false;
  s.files = static_cast<size_t>(files);
  DicomVolume::SizeType size;
  DicomVolume::SpacingType spacing;
  DicomVolume::PointType origin;
  DicomVolume::DirectionType direction;
  for (unsigned d = 0; d < 3; ++d) {
    uint64_t n = 0;
    if (!in.Value(n) || !in.Value(spacing[d]) || !in.Value(origin[d]))
      return false;
    size[d] = static_cast<itk::SizeValueType>(n);
    for (unsigned c = 0; c < 3; ++c)
      if (!in.Value(direction[d][c]))
        return false;
  }
  auto volume = DicomVolume::New();
  volume->SetRegions(DicomVolume::RegionType(size));
  volume->SetSpacing(spacing);
  volume->SetOrigin(origin);
  volume->SetDirection(direction);
  try {
    volume->Allocate();
  } catch (const itk::ExceptionObject&) {
    return false;
  }
  if (!in.Bytes(volume->GetBufferPointer(), volume->GetLargestPossibleRegion().GetNumberOfPixels() * sizeof(float)))
    return false;
  read.volume = volume;
  return true;
}

}  // namespace

bool FindDicomSeriesSafely(const std::string& folder, DicomSeriesList& list, DicomReadFailure& failure)
{
  auto work = [&](ChildStream& out, std::atomic<long>& progress) {
    progress = 0;
    const DicomSeriesList found = FindDicomSeries(folder);
    out.Value<uint64_t>(found.uids.size());
    for (size_t i = 0; i < found.uids.size(); ++i) {
      out.Text(found.uids[i]);
      out.Value<uint64_t>(found.files[i].size());
      for (const std::string& file : found.files[i])
        out.Text(file);
    }
  };
  auto collect = [&](ParentStream& in) {
    uint64_t count = 0;
    if (!in.Value(count))
      return false;
    for (uint64_t i = 0; i < count; ++i) {
      std::string uid;
      uint64_t files = 0;
      if (!in.Text(uid) || !in.Value(files))
        return false;
      std::vector<std::string> names(static_cast<size_t>(files));
      for (std::string& name : names)
        if (!in.Text(name))
          return false;
      list.uids.push_back(uid);
      list.files.push_back(std::move(names));
    }
    return true;
  };
  return RunInChild(work, collect, {"the folder " + folder}, failure);
}

bool ReadDicomSeriesFilesSafely(const std::vector<std::string>& files, DicomRead& read, DicomReadFailure& failure)
{
  auto work = [&](ChildStream& out, std::atomic<long>& progress) {
    DicomRead result;
    for (size_t i = 0; i < files.size(); ++i) {
      progress = static_cast<long>(i);
      RefuseIncompleteFile(files[i]);
      result.lastTags = ReadDicomFileTags(files[i]);
      result.scan.Add(result.lastTags);
    }
    progress = static_cast<long>(files.size());
    result.volume = ReadDicomSeriesVolume(files);
    SendRead(out, result);
  };
  std::vector<std::string> names = files;
  names.push_back("the series of " + std::to_string(files.size()) + " files");
  return RunInChild(work, [&](ParentStream& in) { return ReceiveRead(in, read); }, names, failure);
}

bool ReadDicomSingleFileSafely(const std::string& path, DicomRead& read, DicomReadFailure& failure)
{
  auto work = [&](ChildStream& out, std::atomic<long>& progress) {
    progress = 0;
    RefuseIncompleteFile(path);
    SendRead(out, ReadDicomSingleFile(path));
  };
  return RunInChild(work, [&](ParentStream& in) { return ReceiveRead(in, read); }, {path}, failure);
}
