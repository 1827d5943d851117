#pragma once
// An image made in the reader process comes to the program through the
// shared block: the reader sends its geometry on the socket and leaves its
// pixels in the block, which the program maps as the image's buffer. Jobs
// that send more than the image (a status, a log) send it first.
#include "ChildProcess.h"
#include "SourceFacts.h"

#include <functional>
#include <string>

// In the reader: sends the image and leaves its pixels in the block, unless
// they lie there already, at `mapping` (what the block's Room gave).
template <typename TImage>
void SendImageThroughBlock(const TImage& image, const void* mapping, ChildStream& out, SharedBlock& block);

// In the program: reads what a job sends before its image; false when the
// answer is broken, `image` false when no image follows.
using ReaderAnswerStart = std::function<bool(ParentStream& in, bool& image)>;

// Runs the request, a job that reads `path` and sends an image through the
// block, and takes the image; null with `error` (and `failed`, when given)
// saying why when the reader gave none. `facts`, when given, receives what
// the file said beyond its grid.
template <typename TImage>
typename TImage::Pointer ImageFromReader(const ReaderRequest& request, const std::string& path, std::string& error,
                                         ChildFailure* failed = nullptr, const ReaderAnswerStart& before = {},
                                         SourceFacts* facts = nullptr);
