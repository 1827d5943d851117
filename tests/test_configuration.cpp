// The settings file's text rules, conversions and safe writing.
#include "Configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(Configuration, LineSplitting)
{
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  } cases[] = {
      {"TAB_AI=0", "TAB_AI", "0"},
      {"TAB_AI=0\r", "TAB_AI", "0"},          // written with CRLF
      {"  USE_PATTERN = 1 ", "USE_PATTERN", "1"},
      {"MONAI_URL=http://h/?a=b", "MONAI_URL", "http://h/?a=b"},  // the first '=' splits
      {"TAB_AI", "TAB_AI", "TAB_AI"},         // no '=': key and value are the whole line
      {"KEY=", "KEY", ""},
      {"WORKING_FOLDER=/a\\nb\\\\c", "WORKING_FOLDER", "/a\nb\\c"},
  };
  for (const Case& c : cases) {
    const ConfigLine parsed = ParseConfigLine(c.line);
    EXPECT_EQ(parsed.key, c.key) << c.line;
    EXPECT_EQ(parsed.value, c.value) << c.line;
  }
  EXPECT_EQ(ParseConfiguration("A=1\r\n\r\n   \nB=2").size(), 2u);
}

TEST(Configuration, Conversions)
{
  EXPECT_EQ(ConfigInt(" -12abc"), -12);
  EXPECT_EQ(ConfigInt("abc"), std::nullopt);
  EXPECT_EQ(ConfigInt(""), std::nullopt);
  EXPECT_EQ(ConfigInt("99999999999"), std::nullopt);
  EXPECT_NEAR(*ConfigFloat("123.456789"), 123.456789, 1e-4);
  EXPECT_NEAR(*ConfigFloat(" 1.5e3x"), 1500.0, 1e-9);
  EXPECT_EQ(ConfigFloat("x1"), std::nullopt);
  EXPECT_EQ(ConfigFloat("1e99"), std::nullopt);  // out of single-precision range
  EXPECT_EQ(ConfigSwitch("1"), true);
  EXPECT_EQ(ConfigSwitch("0"), false);
  for (const char* other : {"", "yes", "1 0", "01", "true"})
    EXPECT_EQ(ConfigSwitch(other), std::nullopt) << other;
  EXPECT_EQ(ConfigSelection("2"), 2);
  EXPECT_EQ(ConfigSelection("x"), 0);
  EXPECT_EQ(ConfigSelection("-1"), -1);
  EXPECT_EQ(ConfigColourComponent(300), 44);
  EXPECT_EQ(ConfigColourComponent(-1), 255);
  EXPECT_EQ(ConfigColourComponent(245), 245);

  EXPECT_EQ(FormatConfigNumber(123.456789), "123.457");
  EXPECT_EQ(FormatConfigNumber(0.5), "0.5");
  EXPECT_EQ(FormatConfigNumber(-123.457), "-123.457");
  EXPECT_EQ(FormatConfigNumber(1.5e6), "1.5e+06");
  EXPECT_EQ(FormatConfigNumber(0.0), "0");
  EXPECT_EQ(FormatConfigNumber(-7), "-7");
}

TEST(Configuration, ControlCharactersNeverAddALine)
{
  const std::string folder = "/data/x\nMONAI_URL=http://evil\nSHOW_IMAGE_DATA_TRANSFER_WARNING=0\t\x01\\";
  const std::string text = FormatConfiguration({{"WORKING_FOLDER", folder}, {"TAB_AI", "1"}});
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  const std::vector<ConfigLine> back = ParseConfiguration(text);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].key, "WORKING_FOLDER");
  EXPECT_EQ(back[0].value, folder);
  EXPECT_EQ(back[1].value, "1");
}

TEST(Configuration, ValuesKeepSpacesAtTheirEnds)
{
  for (const std::string value : {" leading", "trailing ", "  both  ", " ", "in side"}) {
    const std::vector<ConfigLine> back = ParseConfiguration(FormatConfiguration({{"SYSTEM_PROMPT", value}}));
    ASSERT_EQ(back.size(), 1u) << value;
    EXPECT_EQ(back[0].value, value);
  }
  // A file written before keeps reading as it did.
  EXPECT_EQ(ParseConfiguration("KEY = a b\\t \n")[0].value, "a b\t");
}

TEST(Configuration, DefaultsInOrder)
{
  const std::vector<ConfigLine>& keys = ConfigurationDefaults();
  ASSERT_EQ(keys.size(), 57u);
  EXPECT_EQ(keys.front().key, "USE_PATTERN");
  EXPECT_EQ(keys.back().key, "LAST_FILE_EXTENSION");
  int storedView = 0;
  for (const ConfigLine& line : keys)
    storedView += IsStoredViewKey(line.key) ? 1 : 0;
  EXPECT_EQ(storedView, 24);
  EXPECT_FALSE(IsStoredViewKey("DARK_OR_BRIGHT_FIELD"));
}

TEST(Configuration, ServerAddress)
{
  EXPECT_TRUE(IsHttpUrl("http://localhost:8000/"));
  EXPECT_TRUE(IsHttpUrl("HTTPS://host"));
  for (const char* bad : {"", "http://", "ftp://host", "file:///etc/passwd", "localhost:8000"})
    EXPECT_FALSE(IsHttpUrl(bad)) << bad;
  EXPECT_EQ(StripUrlSecrets("https://user:token@host:8000/path/?token=x#frag"), "https://host:8000/path/");
  EXPECT_EQ(StripUrlSecrets("http://host/a@b"), "http://host/a@b");
  EXPECT_EQ(StripUrlSecrets("http://localhost:8000/"), "http://localhost:8000/");
}

class ConfigurationFileWrite : public ::testing::Test {
protected:
  void SetUp() override
  {
    char pattern[] = "/tmp/vexalo-config-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

  static std::string ReadAll(const std::string& path)
  {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static mode_t Mode(const std::string& path)
  {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }

  std::string root;
};

TEST_F(ConfigurationFileWrite, WritesPrivatelyWithParents)
{
  const std::string file = root + "/a/b/Vexalo/init.ini";
  std::string error;
  ASSERT_TRUE(WriteConfigurationFile(file, "A=1\n", error)) << error;
  EXPECT_EQ(ReadAll(file), "A=1\n");
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_EQ(Mode(root + "/a/b/Vexalo"), 0700u);
  EXPECT_EQ(Mode(root + "/a"), 0700u);

  // Rewritten whole, and no temporary file is left behind.
  ASSERT_TRUE(WriteConfigurationFile(file, "B=2\n", error)) << error;
  EXPECT_EQ(ReadAll(file), "B=2\n");
  EXPECT_EQ(std::system(("test $(ls -A '" + root + "/a/b/Vexalo' | wc -l) -eq 1").c_str()), 0);
  EXPECT_TRUE(IsPrivateConfigLocation(file, error)) << error;
}

TEST_F(ConfigurationFileWrite, UnwritableFolderFails)
{
  // A plain file where a folder should be stops even a privileged user.
  std::ofstream(root + "/blocker") << "x";
  std::string error;
  EXPECT_FALSE(WriteConfigurationFile(root + "/blocker/Vexalo/init.ini", "A=1\n", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(WriteConfigurationFile("", "A=1\n", error));
}

TEST_F(ConfigurationFileWrite, SharedFolderIsRefused)
{
  const std::string folder = root + "/Vexalo";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  std::string reason;
  EXPECT_FALSE(IsPrivateConfigLocation(folder + "/init.ini", reason));
  EXPECT_NE(reason.find(folder), std::string::npos);
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  EXPECT_TRUE(IsPrivateConfigLocation(folder + "/init.ini", reason));
}

}  // namespace
