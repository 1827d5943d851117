#pragma once
// A dictation class for a platform speech service that this system does not
// have; nothing constructs it, and its operations do nothing.

#include <atomic>
#include <string>
#include <thread>

class wxTextCtrl;

class Dictate {
public:
  Dictate();
  // Like every std::thread owner, it ends the program if its worker slot still holds a joinable thread.
  ~Dictate();
  void SetPanel(wxTextCtrl* control);
  void InitSAPI();
  void HandleEvents();
  void LogError(const std::string& message, int code);
  void StartDictation();
  void StopDictation();
  void ProcessRecognition(void* result);

private:
  wxTextCtrl* panel = nullptr;
  std::thread worker;
  std::atomic<bool> running{false};
};
