// Start-up logic that needs no display: configuration folder, GLib log filter,
// audio probe choice and the order of the file readers.
#include "AudioProbe.h"
#include "GLibFilter.h"
#include "IOFactories.h"
#include "Vexalo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

TEST(ConfigurationFolder, FromEnvironment)
{
  struct Case {
    const char* xdg;
    const char* home;
    const char* folder;
  } cases[] = {
      {"/tmp/cfg", "/home/u", "/tmp/cfg/Vexalo/"},
      {"", "/home/u", "/home/u/.config/Vexalo/"},
      {nullptr, "/home/u", "/home/u/.config/Vexalo/"},
      {nullptr, nullptr, ""},
      {"", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConfigurationFolder(c.xdg, c.home), c.folder);
}

// What a log writer puts on standard output and standard error for one record.
std::string WrittenBy(GLogLevelFlags level, const char* message)
{
  const GLogField fields[] = {{"MESSAGE", message, -1}, {"GLIB_DOMAIN", "Gtk", -1}};
  std::fflush(stdout);
  std::fflush(stderr);
  std::FILE* capture = std::tmpfile();
  const int savedOut = dup(1), savedErr = dup(2);
  dup2(fileno(capture), 1);
  dup2(fileno(capture), 2);
  SwallowGtkWarnings(level, fields, 2, nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  std::rewind(capture);
  std::string text;
  for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture))
    text += static_cast<char>(c);
  std::fclose(capture);
  return text;
}

TEST(GLibFilter, DropsWarningsKeepsDebug)
{
  const GLogField fields[] = {{"MESSAGE", "test message", -1}, {"GLIB_DOMAIN", "Gtk", -1}};
  for (GLogLevelFlags level : {G_LOG_LEVEL_CRITICAL, G_LOG_LEVEL_WARNING, G_LOG_LEVEL_MESSAGE, G_LOG_LEVEL_INFO})
    EXPECT_EQ(SwallowGtkWarnings(level, fields, 2, nullptr), G_LOG_WRITER_HANDLED) << level;
  // With debug output asked for, a debug record is written and a warning still is not.
  const char* debugDomains = g_getenv("G_MESSAGES_DEBUG");
  const std::string saved = debugDomains != nullptr ? debugDomains : "";
  g_setenv("G_MESSAGES_DEBUG", "all", TRUE);
  EXPECT_NE(WrittenBy(G_LOG_LEVEL_DEBUG, "debug record kept").find("debug record kept"), std::string::npos);
  EXPECT_EQ(WrittenBy(G_LOG_LEVEL_WARNING, "warning dropped").find("warning dropped"), std::string::npos);
  if (debugDomains != nullptr)
    g_setenv("G_MESSAGES_DEBUG", saved.c_str(), TRUE);
  else
    g_unsetenv("G_MESSAGES_DEBUG");
}

TEST(AudioProbe, TriesNamedInputOrBidirectionalHints)
{
  std::vector<AudioDeviceHint> hints = {
      {"", "", false},              // no name: skipped
      {"hdmi:0", "Output", true},   // playback only: skipped
      {"null", "", false},          // both directions: tried
      {"mic", "Input", true},       // capture: tried
      {"odd", "input", true},       // direction must be exactly "Input"
  };
  EXPECT_EQ(CaptureCandidates(hints), (std::vector<std::string>{"null", "mic"}));
  EXPECT_TRUE(CaptureCandidates({{"x", "Output", true}}).empty());
}

TEST(IOFactories, RegisteredInFixedOrder)
{
  RegisterImageAndTransformIOFactories();
  RegisterImageAndTransformIOFactories();  // a second call adds nothing
  const auto names = RegisteredImageIONames();
  auto position = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  ASSERT_EQ(std::count(names.begin(), names.end(), "NiftiImageIO"), 1);
  EXPECT_LT(position("BMPImageIO"), position("GDCMImageIO"));
  EXPECT_LT(position("GDCMImageIO"), position("NiftiImageIO"));
  EXPECT_LT(position("LSMImageIO"), position("TIFFImageIO"));
  EXPECT_LT(position("PNGImageIO"), position("VTKImageIO"));
  EXPECT_EQ(names.size(), 19u);
}

}  // namespace
