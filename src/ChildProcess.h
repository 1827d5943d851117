#pragma once
// Runs a reader in a forked copy of the program, so that a library that ends
// the process on a file it does not expect (a failed assertion, a read past
// its buffer) ends only the copy. The copy sends its result through a pipe;
// a copy that dies is reported as a refused file, naming the file it read.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Why a read in a copy gave nothing: the reader's own error text, or a
// sentence naming the file the reader stopped on.
struct ChildFailure {
  std::string text;
  bool crashed = false;  // the reading copy of the program died
};

// The copy's half of the pipe: everything it sends, in order, after the mark
// of a result. A write that fails (the parent gave up) ends the copy.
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

// The parent's half; false from the first read that the copy did not send.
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

// A memory file made before the fork, for results too large to pass through
// the pipe in its small steps: the copy puts the bytes in, the parent takes
// them out. Made by the caller of RunInChild and shared by both processes.
class SharedBlock {
public:
  SharedBlock();
  ~SharedBlock();
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;
  // False when the system gave no memory file; the pipe is then the way.
  bool Valid() const { return fd_ >= 0; }
  // In the copy: false (and the block emptied) when the bytes do not fit.
  bool Put(const void* data, size_t size);
  // In the copy: `size` bytes of the block taken up front (so that a shortage
  // is an answer here, not a fault on some later byte) and mapped for
  // writing; null when they cannot be had.
  void* Room(size_t size);
  // In the parent: false when the block does not hold `size` bytes.
  bool Take(void* data, size_t size) const;
  // In the parent: the block's first `size` bytes mapped into memory, to be
  // given back with munmap; null when that failed. The mapping outlives the block.
  void* Map(size_t size) const;

private:
  int fd_ = -1;
};

// What the messages call the reader and the data it reads, for example
// "DICOM reader" and "the DICOM data".
struct ChildReader {
  std::string name;
  std::string data;
};

// Runs `work` in a forked copy of the program. The copy sends a result mark
// and then what `work` writes, or an error mark and the text of what `work`
// throws before it has sent anything; `collect` reads the result in the
// parent. `progress` lets the copy say which of `names` it is reading, so
// that a crash can name the file.
bool RunInChild(const std::function<void(ChildStream&, std::atomic<long>&)>& work,
                const std::function<bool(ParentStream&)>& collect, const std::vector<std::string>& names,
                const ChildReader& reader, ChildFailure& failure);
