#pragma once
// One exchange of the assistant with the AI model server's "/llm" endpoint:
// building the JSON body or the multipart form, and reading the reply. Any thread.

#include "AiHttp.h"
#include "Vexalo.h"

#include <string>
#include <vector>

struct ChatRequest {
  // Taken on the GUI thread: the worker never reads a control.
  std::string baseUrl;
  std::string sessionId;
  std::string prompt;
  bool tts = false;
  std::string voice = "am_puck";
  double speed = 1.0;
  std::string lang = "en-us";
  double volume = 1.0;
  int sr = 24000;
  std::vector<unsigned char> image;  // PNG of a single view
  std::vector<MyFrame::FormImage> images;
  std::vector<MyFrame::FormFile> files;
  std::vector<float> voxels;          // grey region, x fastest
  std::vector<unsigned char> pixels;  // colour region, RGB per voxel
  int width = 0, height = 0, depth = 0;
  std::string spacing, origin;  // "%f,%f,%f"; only with voxels

  bool Multipart() const
  {
    return !image.empty() || !images.empty() || !files.empty() || !voxels.empty() || !pixels.empty();
  }
};

struct LlmResult {
  bool ok = false;
  std::string text;  // UTF-8
  std::vector<unsigned char> wav;
  int sr = 0;
  std::string error;
};

// The JSON body of a request without files: no white space, members in fixed order.
std::string ChatJsonBody(const ChatRequest& request);
// The parts of the multipart form, in the order the server reads them. The
// data parts refer to the request's buffers, which must outlive their use.
std::vector<HttpPart> ChatFormParts(const ChatRequest& request);
// Standard alphabet; any other character (white space included) fails and leaves bytes empty.
bool DecodeBase64Strict(const std::string& text, std::vector<unsigned char>& bytes);
// Reads a 2xx reply body.
LlmResult ParseLlmReply(const std::string& body);
// The error text of a failed transfer or a status outside 200 to 299.
std::string LlmFailureText(const HttpReply& reply);
// One blocking exchange (up to ten minutes); every failure is in the result.
LlmResult PostLLM_Once(const ChatRequest& request);
