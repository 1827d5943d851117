// Reading a 1280 x 720 MJPEG video of 150 frames into a colour series as the
// reader process reads it (every frame decoded once into room that grows as
// frames come; here into the program's own memory rather than the shared
// block), against one plain decode of the same file into a buffer of the
// same size, made beforehand.
// Each iteration times both, taking turns at going first, so that the ratio
// is measured under the same machine load; the ratio is of the best of five
// times of each. It tells what growing the series as frames decode costs.
#include "ColourFileReaders.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kW = 1280, kH = 720, kFrames = 150;

struct VideoFile {
  std::string folder, path;
  VideoFile()
  {
    char pattern[] = "/tmp/vexalo-bench-video-XXXXXX";
    folder = mkdtemp(pattern);
    path = folder + "/clip.avi";
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, cv::Size(kW, kH), true);
    cv::Mat bgr(kH, kW, CV_8UC3);
    for (int t = 0; t < kFrames; ++t) {
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          bgr.at<cv::Vec3b>(y, x) = cv::Vec3b((x + 3 * t) % 256, (y * x / 97 + t) % 256, (x ^ y) % 256);
      writer.write(bgr);
    }
  }
  ~VideoFile() { std::filesystem::remove_all(folder); }
};

double Seconds(const std::chrono::steady_clock::time_point& start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every frame decoded once and copied, red-green-blue, into one buffer.
size_t PlainDecode(const std::string& path, std::vector<unsigned char>& buffer)
{
  cv::VideoCapture capture(path);
  cv::Mat frame;
  size_t frames = 0;
  while (capture.read(frame) && !frame.empty() && frames < kFrames) {
    cv::Mat rgb(kH, kW, CV_8UC3, buffer.data() + frames * kW * kH * 3);
    cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
    ++frames;
  }
  return frames;
}

void BM_OpenVideo(benchmark::State& state)
{
  static VideoFile file;
  std::vector<unsigned char> buffer(size_t(kW) * kH * 3 * kFrames);
  double openBest = 1e30, plainBest = 1e30;
  bool openFirst = true;
  for (auto _ : state) {
    double open = 0, plain = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const auto start = std::chrono::steady_clock::now();
      if ((turn == 0) == openFirst) {
        const VideoResult read = ReadVideo(file.path);
        open = Seconds(start);
        if (read.status != VideoStatus::Opened || read.series->GetLargestPossibleRegion().GetSize(3) != kFrames)
          state.SkipWithError("the video did not open whole");
      } else {
        if (PlainDecode(file.path, buffer) != kFrames)
          state.SkipWithError("the plain decode did not read every frame");
        plain = Seconds(start);
      }
    }
    openFirst = !openFirst;
    openBest = std::min(openBest, open);
    plainBest = std::min(plainBest, plain);
    state.SetIterationTime(open);
  }
  state.counters["open_over_plain"] = openBest / plainBest;
  state.counters["plain_s"] = plainBest;
}

}  // namespace

BENCHMARK(BM_OpenVideo)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
