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
