#pragma once
// Runs the readers of hostile input in a reader process of their own, so that
// a library that ends the process on a file it does not expect (a failed
// assertion, a read past its buffer) ends only the reader. The reader is a
// small program of its own (vexalo-reader, found next to the running program
// only), started once and kept for the run: it takes one request at a time
// through a socket, puts large results into a shared memory block the caller
// hands it, and sends the rest back through the socket as one answer. A
// reader that dies is replaced, and the read that killed it is reported as a
// refused file, naming the file it read. The reader ends when the program's
// end of the socket closes, however the program ended.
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

// The first line of a library's message, without the blanks around it: what
// a refusal tells of an error whose full text runs over many lines.
std::string FirstLineOf(const std::string& text);

// What a job answers when a library threw on the file it read: a `kind`
// ("DICOM") file is damaged, in the library's sentence cut to one line.
std::string DamagedFileText(const std::string& kind, const std::string& libraryText);

// The sentence a cancelled read of `what` ends with, and whether a text is
// one: a cancel is the user's choice, told quietly, not an error.
std::string CancelledReadText(const std::string& what);
bool IsCancelledReadText(const std::string& text);

// One message on the socket: this header, then `length` bytes. Requests
// carry a number of their own; the answer carries the same number back, so
// an answer is taken whole and only by the request it belongs to.
struct ReaderFrame {
  uint32_t mark;      // kFrameMark: the other end speaks this protocol
  uint32_t kind;      // one of ReaderFrameKind
  uint64_t sequence;  // the request's number (0: the reader's greeting)
  uint64_t length;    // the bytes that follow
};
constexpr uint32_t kFrameMark = 0x56585231;  // "VXR1"
enum ReaderFrameKind : uint32_t { kFrameHello = 1, kFrameRequest = 2, kFrameResult = 3, kFrameError = 4 };

// The reader's half of an answer: a job's result, collected here and sent
// whole once the job has ended, or the text of what the job threw.
class ChildStream {
public:
  explicit ChildStream(uint64_t sequence = 0) : sequence_(sequence) {}
  // The number of the request this answers.
  uint64_t Sequence() const { return sequence_; }
  void Bytes(const void* data, size_t size) { body_.append(static_cast<const char*>(data), size); }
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
  void Texts(const std::vector<std::string>& texts)
  {
    Value<uint64_t>(texts.size());
    for (const std::string& text : texts)
      Text(text);
  }
  // What the job sent so far is dropped; the answer is this error.
  void Error(const std::string& text)
  {
    error_ = true;
    body_ = text;
  }
  bool IsError() const { return error_; }
  const std::string& Body() const { return body_; }

private:
  uint64_t sequence_;
  std::string body_;
  bool error_ = false;
};

// The caller's half: reads an answer that arrived whole; false from the
// first read past its end.
class ParentStream {
public:
  explicit ParentStream(const std::string& bytes) : bytes_(bytes) {}
  bool Bytes(void* data, size_t size);
  template <typename T>
  bool Value(T& value)
  {
    return Bytes(&value, sizeof value);
  }
  // Texts of up to `limit` bytes; a larger count is a broken stream.
  bool Text(std::string& text, uint64_t limit = uint64_t{1} << 32);

private:
  const std::string& bytes_;
  size_t at_ = 0;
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
  // In the reader: the block grown (or first made) to `size` bytes, keeping
  // the `held` bytes it holds, which its mapping at `at` (null: none yet)
  // moves with; the new mapping, or null with the block and `at` as they
  // were. The new pages are not taken up front: a read that grows the block
  // checks the memory the system can give as it goes.
  void* Grow(void* at, size_t held, size_t size);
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

// Runs the job named `name` of `jobs` on the request's arguments, as the
// reader does: what the job throws (a library's exception among it) becomes
// the answer's error, in its first line.
void RunReaderJob(const std::vector<ReaderJobEntry>& jobs, const std::string& name, RequestArgs& args,
                  ChildStream& out, SharedBlock& block, std::atomic<long>& progress);

// In the reader: the job under way may hold at most `bytes` more than it
// holds now, it and what it starts (its bound is only ever lowered by this;
// the next job has the machine's again). A header probe, which a lying
// length in a small file could make a toolkit fill gigabytes for, is held
// to what its file could need.
void BoundMemoryOfJobTo(uint64_t bytes);

// The reader program's loop: greets the caller, then takes requests from the
// socket on descriptor 3, with the progress word in the memory file on
// descriptor 4, until the caller closes the socket (which also ends a job
// under way). `beforeJob` runs before each job (empty: nothing).
int ServeReadRequests(const std::vector<ReaderJobEntry>& jobs, const std::function<void()>& beforeJob = {});

// What the messages call the reader and the data it reads, for example
// "DICOM reader" and "the DICOM data".
struct ChildReader {
  std::string name;
  std::string data;
  // The files whose bytes read measure the share of a read of one name done,
  // when they are not that name alone (a header and the file of its voxels).
  std::vector<std::string> measured = {};
};

// Runs the request in the reader, sending `block` with it when given. The
// reader answers with what the job wrote, or with the text of what the job
// threw; the answer is taken whole before `collect` reads it here, so that
// whatever `collect` does (false, or an exception, which is caught and told
// as a failure) the next request gets its own answer. `names` are what the
// job's progress numbers stand for; those that are files also measure the
// share of the read done.
bool RunInReader(const ReaderRequest& request, const SharedBlock* block,
                 const std::function<bool(ParentStream&)>& collect, const std::vector<std::string>& names,
                 const ChildReader& reader, ChildFailure& failure);

// For a long step of a `collect` (mapping a volume's pages, turning its
// voxels): run on a worker while the read's waiting goes on through the
// window, so that taking a large answer does not hold the window. A Cancel
// meanwhile ends the read as cancelled once `collect` returns. Anywhere else,
// or when no thread can be had, `work` runs here. What `work` throws is
// thrown here once it has ended.
void WorkBesideTheRead(const std::function<void()>& work);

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
// program); a running reader of another program is ended.
void SetReaderProgram(const std::string& path);
// The reader that goes with the program at `program`: vexalo-reader in the
// same folder, a regular file of the program's owner that no one else may
// write. Empty, with the reason in `why`, when there is none such; a reader
// anywhere else is never taken.
std::string ReaderProgramBeside(const std::string& program, std::string& why);
// A read on a thread that does not wait through a window (a worker) and whose
// reader shows no sign of work (no CPU time, no page fault, no byte read, no
// next file) for this many seconds is ended like a reader that died; ten
// minutes unless set. Reads that wait through the window are never ended by a
// clock: the window shows how long they take, and Cancel.
void SetReaderStallLimit(double seconds);
// For the fuzz targets that are to see the readers' code: every request
// from now on runs its job in this process, as the reader would, and its
// answer is taken as the reader's. A library that ends the process then
// ends the caller.
void RunReaderJobsHere(bool here);
// Starts the reader now if none runs, so that the first read does not wait
// for it, and waits for its greeting; false, with the reason, when it cannot
// be started or is not this build's reader.
bool StartReader(std::string* error = nullptr);
// The process id of the running reader, or -1.
long ReaderProcessId();
