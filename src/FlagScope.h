#pragma once
// A flag of the main window set for one scope and given back its value when
// the scope ends, however it ends. The view-reset flag rests at true: a
// display rebuild that must keep the cameras, prompts and per-label ranges
// says so around its own call, and nothing it does outlives the call.

struct FlagScope {
  FlagScope(bool& flag, bool value) : flag(flag), saved(flag) { flag = value; }
  ~FlagScope() { flag = saved; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;
  bool& flag;
  bool saved;
};
