// Reading settings text as numbers, and the model-file rule of the AI tools page.
#include "Settings.h"
#include "SettingsValues.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(SettingsValues, LeadingNumberOrZero)
{
  struct Case {
    const char* text;
    double decimal;
    long whole;
  };
  const Case cases[] = {
      {"0.005", 0.005, 0},  {"2.5", 2.5, 2},       {"  20", 20.0, 20},   {"1e+7", 1e7, 1},
      {"1e-10", 1e-10, 1},  {"-0.5x", -0.5, 0},    {"abc", 0.0, 0},      {"", 0.0, 0},
      {"1.7", 1.7, 1},      {"0.000001", 1e-6, 0}, {"+3", 3.0, 3},       {",5", 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(SettingDecimal(c.text), c.decimal);
    EXPECT_EQ(SettingWhole(c.text), c.whole);
  }
  EXPECT_EQ(SettingWhole("99999999999999999999999"), LONG_MAX);
  // Held in single precision by the registration, as its readers do.
  EXPECT_FLOAT_EQ(static_cast<float>(SettingDecimal("0.000001")), 1e-6f);
}

TEST(SettingsValues, ModelFilesEndInMdlExactly)
{
  const std::pair<const char*, bool> cases[] = {
      {"/models/axial.mdl", true},   {"/models/AXIAL.MDL", false}, {"/models/axial.mdl.bak", false},
      {"/v1.2/axial.mdl", true},     {"/v1.2/axial", false},       {"mdl", true},
      {"", false},                   {"/models/axial.", false},
  };
  for (const auto& [path, accepted] : cases)
    EXPECT_EQ(IsModelFilePath(path), accepted) << path;
}

}  // namespace
