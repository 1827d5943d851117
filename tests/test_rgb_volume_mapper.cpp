// The colour-volume mapper: its clamped properties, its printout and the
// shader text it injects.
#include "vtkRGBVolumeRayCastMapper.h"

#include <vtkNew.h>

#include <gtest/gtest.h>

#include <sstream>

// Checks the defaults, then pushes both numeric properties past each end of their range. A value
// outside is moved to the nearest bound, not refused: 0.1 becomes 0.25, 20 becomes 16, and sources
// 5 and -3 become 1 and 0.
TEST(RGBVolumeMapper, PropertiesAreClamped)
{
  vtkNew<vtkRGBVolumeRayCastMapper> mapper;
  EXPECT_EQ(mapper->GetNormalSource(), 0);
  EXPECT_FALSE(mapper->GetInvertNormal());
  EXPECT_DOUBLE_EQ(mapper->GetGradientStep(), 1.0);
  mapper->SetGradientStep(0.1);
  EXPECT_DOUBLE_EQ(mapper->GetGradientStep(), 0.25);
  mapper->SetGradientStep(20);
  EXPECT_DOUBLE_EQ(mapper->GetGradientStep(), 16.0);
  mapper->SetNormalSource(5);
  EXPECT_EQ(mapper->GetNormalSource(), 1);
  mapper->SetNormalSource(-3);
  EXPECT_EQ(mapper->GetNormalSource(), 0);
}

TEST(RGBVolumeMapper, PrintSelfEndsWithItsThreeLines)
{
  vtkNew<vtkRGBVolumeRayCastMapper> mapper;
  std::ostringstream out;
  mapper->PrintSelf(out, vtkIndent());
  const std::string text = out.str();
  // The lines are matched as one string, so their order and line breaks count. Nothing was set, so
  // the defaults print, 1.0 as "1".
  EXPECT_NE(text.find("NormalSource: Alpha\nInvertNormal: Off\nGradientStep: 1\n"), std::string::npos);
}

TEST(RGBVolumeMapper, ShaderTextCarriesStepSignAndSource)
{
  // Six significant digits with trailing zeros kept: five decimals for 1.0, six for 0.25, four for
  // 16.0.
  EXPECT_EQ(vtkRGBVolumeRayCastMapper::StepText(1.0), "1.00000");
  EXPECT_EQ(vtkRGBVolumeRayCastMapper::StepText(0.25), "0.250000");
  EXPECT_EQ(vtkRGBVolumeRayCastMapper::StepText(16.0), "16.0000");

  const auto inverted = vtkRGBVolumeRayCastMapper::ShaderReplacements(0, true, 2.0);
  // Stops the test here on an empty list, where front() would be undefined.
  ASSERT_FALSE(inverted.empty());
  const std::string& code = inverted.front().second;
  EXPECT_EQ(inverted.front().first, "vec4 computeLighting(vec4 color, int component, float label)");
  EXPECT_NE(code.find("float h = 2.00000;"), std::string::npos);
  // Inversion is written into the shader text as the factor -1.0.
  EXPECT_NE(code.find("vec4(-1.0 * (g1 - g2)"), std::string::npos);
  EXPECT_NE(code.find("texture3D(volume, p).a"), std::string::npos);
  // The lighting function's own declaration follows the injected functions.
  EXPECT_EQ(code.rfind("vec4 computeLighting(vec4 color, int component, float label)"),
            code.size() - inverted.front().first.size());

  const auto luminance = vtkRGBVolumeRayCastMapper::ShaderReplacements(1, false, 1.0);
  EXPECT_NE(luminance.front().second.find("vec4(1.0 * (g1 - g2)"), std::string::npos);
  // The weights sum to 1, so equal channels keep their value as luminance.
  EXPECT_NE(luminance.front().second.find("vec3(0.2125, 0.7154, 0.0721)"), std::string::npos);
  // Every hook routes the lighting gradient through the injected function or reads the fourth component.
  bool routesGradient = false;
  for (const auto& r : luminance) {
    if (r.second.find("computeRGBShadingGradient(g_dataPos, in_volume[0], 0)") != std::string::npos)
      routesGradient = true;
    // Comparing addresses singles out the first entry, which works only because r is a reference.
    if (&r != &luminance.front())
      EXPECT_EQ(r.second.find("[c]"), std::string::npos) << r.second;
  }
  EXPECT_TRUE(routesGradient);
}
