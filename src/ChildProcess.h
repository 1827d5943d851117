#pragma once
// Runs the readers of hostile input in a reader process of their own, so that
// a library that ends the process on a file it does not expect (a failed
// assertion, a read past its buffer) ends only the reader. The reader is a
// small program of its own (vexalo-reader, found next to the running program
// or one folder up), started once and kept for the run: it takes one request
// at a time through a socket, puts large results into a shared memory block
// the caller hands it, and sends the rest back through the socket. A reader
// that dies is replaced, and the read that killed it is reported as a
// refused file, naming the file it read.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Why a read in the reader gave nothing: the reader's own error text, or a
// sentence naming the file the reader stopped on.
struct ChildFailure {
  std::string text;
  bool crashed = false;    // the reader died on the file, or made no progress for too long
  bool stalled = false;    // it made no progress for too long
  bool cancelled = false;  // the user ended the read
};

// The reader's half of the socket: everything it sends, in order, after the
// mark of a result. A write that fails (the caller gave up) ends the reader.
class ChildStream {
public:
  explicit ChildStream(int fd) : fd_(fd) {}
  bool Started() const { return started_; }
  void Bytes(const void* data, size_t size);
  void Error(const std::string& text);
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
  void Write(const void* data, size_t size);
  int fd_;
  bool started_ = false;
};

// The caller's half; false from the first read that the reader did not send.
class ParentStream {
public:
  explicit ParentStream(int fd) : fd_(fd) {}
  bool Bytes(void* data, size_t size);
  template <typename T>
  bool Value(T& value)
  {
    return Bytes(&value, sizeof value);
  }
  // Texts of up to `limit` bytes; a larger count is a broken stream.
  bool Text(std::string& text, uint64_t limit = uint64_t{1} << 32);

private:
  int fd_;
};

// A memory file for results too large for the socket's small steps: the
// caller makes it and sends it with the request, the reader puts the bytes
// in, the caller maps them.
class SharedBlock {
public:
  SharedBlock();
  // Takes over a memory file received from the caller (-1: none).
  explicit SharedBlock(int fd) : fd_(fd) {}
  ~SharedBlock();
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;
  // False when the system gave no memory file; the socket is then the way.
  bool Valid() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  // In the reader: false (and the block emptied) when the bytes do not fit.
  bool Put(const void* data, size_t size);
  // In the reader: `size` bytes of the block taken up front (so that a
  // shortage is an answer here, not a fault on some later byte) and mapped
  // for writing; null when they cannot be had.
  void* Room(size_t size);
  // In the caller: false when the block does not hold `size` bytes.
  bool Take(void* data, size_t size) const;
  // In the caller: the block's first `size` bytes mapped into memory, to be
  // given back with munmap; null when that failed. The mapping outlives the block.
  void* Map(size_t size) const;

private:
  int fd_ = -1;
};

// A request to the reader: the name of one of its jobs and the job's arguments.
class ReaderRequest {
public:
  explicit ReaderRequest(std::string job) : job_(std::move(job)) {}
  template <typename T>
  void Value(const T& value)
  {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void Text(const std::string& text)
  {
    Value<uint64_t>(text.size());
    bytes_ += text;
  }
  void Texts(const std::vector<std::string>& texts)
  {
    Value<uint64_t>(texts.size());
    for (const std::string& text : texts)
      Text(text);
  }
  const std::string& Job() const { return job_; }
  const std::string& Bytes() const { return bytes_; }

private:
  std::string job_, bytes_;
};

// The reader's view of a request's arguments; reading past them throws.
class RequestArgs {
public:
  explicit RequestArgs(std::string bytes) : bytes_(std::move(bytes)) {}
  template <typename T>
  T Value()
  {
    T value;
    Take(&value, sizeof value);
    return value;
  }
  std::string Text();
  std::vector<std::string> Texts();

private:
  void Take(void* data, size_t size);
  std::string bytes_;
  size_t at_ = 0;
};

// One job of the reader: reads its arguments, sends its result to `out`
// (large parts through `block`, which is invalid when the request came
// without one) and sets `progress` to the number of the name it works on, so
// that a crash can name the file.
using ReaderJob = void (*)(RequestArgs& args, ChildStream& out, SharedBlock& block, std::atomic<long>& progress);
struct ReaderJobEntry {
  const char* name;
  ReaderJob job;
};
// The jobs of the image, DICOM and mesh readers, and all of them.
std::vector<ReaderJobEntry> ImageReaderJobs();
std::vector<ReaderJobEntry> DicomReaderJobs();
std::vector<ReaderJobEntry> MeshReaderJobs();
std::vector<ReaderJobEntry> AllReaderJobs();

// The reader program's loop: takes requests from the socket on descriptor 3,
// with the progress word in the memory file on descriptor 4, until the caller
// closes the socket. `beforeJob` runs before each job (empty: nothing).
int ServeReadRequests(const std::vector<ReaderJobEntry>& jobs, const std::function<void()>& beforeJob = {});

// What the messages call the reader and the data it reads, for example
// "DICOM reader" and "the DICOM data".
struct ChildReader {
  std::string name;
  std::string data;
};

// Runs the request in the reader, sending `block` with it when given. The
// reader sends a result mark and then what the job writes, or an error mark
// and the text of what the job throws before it has sent anything; `collect`
// reads the result here. `names` are what the job's progress numbers stand
// for; those that are files also measure the share of the read done.
bool RunInReader(const ReaderRequest& request, const SharedBlock* block,
                 const std::function<bool(ParentStream&)>& collect, const std::vector<std::string>& names,
                 const ChildReader& reader, ChildFailure& failure);

// While a read waits for the reader, the waiting made for it hears about every
// 20 ms how far the read is (0 to 1, or -1 when that is not known) and how
// many seconds it has taken; false ends the read as cancelled. It is made
// when the read starts and destroyed when it ends.
class ReadWaiting {
public:
  virtual ~ReadWaiting() = default;
  virtual bool Going(double share, double seconds) = 0;
};
using ReadWaitingStart = std::function<std::unique_ptr<ReadWaiting>(const ChildReader& reader)>;
// Reads on the thread that calls this wait through `start` (empty: they block
// quietly). Returns the start that was set before.
ReadWaitingStart SetReadWaiting(ReadWaitingStart start);

// The reader program to start (empty: vexalo-reader next to the running
// program or one folder up); a running reader of another program is ended.
void SetReaderProgram(const std::string& path);
// A read that shows no progress (no file read further, no next file) for this
// many seconds is ended like a reader that died. 60 s unless set.
void SetReaderStallLimit(double seconds);
// Starts the reader now if none runs, so that the first read does not wait
// for it; false, with the reason, when it cannot be started.
bool StartReader(std::string* error = nullptr);
// The process id of the running reader, or -1.
long ReaderProcessId();
