// Start-up logic that needs no display: configuration folder, GLib log filter,
// audio probe choice and the order of the file readers.
#include "AudioProbe.h"
#include "GLibFilter.h"
#include "IOFactories.h"
#include "Vexalo.h"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(GLibFilter, DropsWarningsKeepsDebug)
{
  const GLogField fields[] = {{"MESSAGE", "test message", -1}, {"GLIB_DOMAIN", "Gtk", -1}};
  for (GLogLevelFlags level : {G_LOG_LEVEL_CRITICAL, G_LOG_LEVEL_WARNING, G_LOG_LEVEL_MESSAGE, G_LOG_LEVEL_INFO})
    EXPECT_EQ(SwallowGtkWarnings(level, fields, 2, nullptr), G_LOG_WRITER_HANDLED) << level;
  // Debug records go to GLib's default writer, which drops them unless G_MESSAGES_DEBUG asks for them.
  EXPECT_EQ(SwallowGtkWarnings(G_LOG_LEVEL_DEBUG, fields, 2, nullptr),
            g_log_writer_default(G_LOG_LEVEL_DEBUG, fields, 2, nullptr));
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
