/*
 * Makes VTK's GPU volume ray caster light colour volumes with a normal taken from alpha or
 * luminance, by rewriting pieces of its fragment shader. GPURender passes through
 * InstallRGBShading, which turns the current settings into text pairs with ShaderReplacements and
 * hands them to the volume's shader property before the superclass renders. A cache of the volume
 * and settings skips that work while nothing changes. The search texts depend on the VTK release,
 * so the pairs differ on either side of 9.2.
 */
#include "vtkRGBVolumeRayCastMapper.h"

#include <vtkObjectFactory.h>
#include <vtkShaderProperty.h>
#include <vtkVersion.h>
#include <vtkVolume.h>

#include <iostream>
#include <sstream>

vtkStandardNewMacro(vtkRGBVolumeRayCastMapper);

vtkRGBVolumeRayCastMapper::vtkRGBVolumeRayCastMapper()
{
#if VTK_VERSION_NUMBER >= VTK_VERSION_CHECK(9, 2, 0)
  // VTK can derive normals from opacity by itself; the setting is turned off so that the gradient
  // installed here supplies them. GPURender repeats the check, since a caller can switch it on
  // later.
  if (this->GetComputeNormalFromOpacity())
    this->SetComputeNormalFromOpacity(false);
#endif
}

void vtkRGBVolumeRayCastMapper::PrintSelf(ostream& os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "NormalSource: " << (NormalSource == 1 ? "Luminance" : "Alpha") << "\n";
  os << indent << "InvertNormal: " << (InvertNormal ? "On" : "Off") << "\n";
  os << indent << "GradientStep: " << GradientStep << "\n";
}

std::string vtkRGBVolumeRayCastMapper::StepText(double gradientStep)
{
  std::ostringstream text;
  // With showpoint 1.0 is written as 1.00000 and 0.25 as 0.250000; without it 1.0 would become 1,
  // an integer literal in GLSL.
  text << std::showpoint << gradientStep;
  return text.str();
}

std::vector<std::pair<std::string, std::string>>
vtkRGBVolumeRayCastMapper::ShaderReplacements(int normalSource, bool invertNormal, double gradientStep)
{
  const std::string sign = invertNormal ? "-1.0" : "1.0";
  const std::string step = StepText(gradientStep);
  // Any value other than 1 selects the fourth component. Both expressions read the raw texture
  // value, without VTK's scale and bias.
  const std::string sample = normalSource == 1 ? "dot(texture3D(volume, p).rgb, vec3(0.2125, 0.7154, 0.0721))"
                                               : "texture3D(volume, p).a";
  // This signature marks the insertion point. The replacement ends with the same text, so the
  // helper functions land ahead of computeLighting and VTK's body still follows its signature. As
  // an example of the bounds in the helpers, a cell step of 0.01 gives lo 0.005 and hi 0.995, so a
  // neighbour at 1.005 yields 0.0.
  const std::string lighting = "vec4 computeLighting(vec4 color, int component, float label)";
  // Samples beyond the outermost voxel centres count as transparent: the
  // texture is clamped to its edge, so the outer neighbour would repeat the
  // edge voxel and the gradient would vanish at the boundary.
  const std::string code =
      "float rgbShadingSample(in sampler3D volume, in vec3 p, in vec3 lo, in vec3 hi)\n"
      "{\n"
      "  if (any(lessThan(p, lo)) || any(greaterThan(p, hi)))\n"
      "    return 0.0;\n"
      "  return " + sample + ";\n"
      "}\n"
      "vec4 computeRGBShadingGradient(in vec3 texPos, in sampler3D volume, in int index)\n"
      "{\n"
      "  float h = " + step + ";\n"
      "  vec3 cs = in_cellStep[index];\n"
      "  vec3 xvec = vec3(h * cs.x, 0.0, 0.0);\n"
      "  vec3 yvec = vec3(0.0, h * cs.y, 0.0);\n"
      "  vec3 zvec = vec3(0.0, 0.0, h * cs.z);\n"
      "  vec3 lo = 0.5 * cs;\n"
      "  vec3 hi = vec3(1.0) - 0.5 * cs;\n"
      "  vec3 g1 = vec3(rgbShadingSample(volume, texPos + xvec, lo, hi),\n"
      "                 rgbShadingSample(volume, texPos + yvec, lo, hi),\n"
      "                 rgbShadingSample(volume, texPos + zvec, lo, hi));\n"
      "  vec3 g2 = vec3(rgbShadingSample(volume, texPos - xvec, lo, hi),\n"
      "                 rgbShadingSample(volume, texPos - yvec, lo, hi),\n"
      "                 rgbShadingSample(volume, texPos - zvec, lo, hi));\n"
      "  // Only the direction matters for lighting; -1.0 is a placeholder magnitude.\n"
      "  return vec4(" + sign + " * (g1 - g2) / in_cellSpacing[index], -1.0);\n"
      "}\n" +
      lighting;

  std::vector<std::pair<std::string, std::string>> replacements;
  replacements.emplace_back(lighting, code);
#if VTK_VERSION_NUMBER >= VTK_VERSION_CHECK(9, 2, 0)
  replacements.emplace_back("vec4 shading_gradient = computeGradient(g_dataPos, component, in_volume[0], 0);",
                            "vec4 shading_gradient = computeRGBShadingGradient(g_dataPos, in_volume[0], 0);");
  // VTK's own gradient function is pinned to the fourth component too, whatever normalSource says;
  // the scale and bias below must use the same index as this fetch.
  replacements.emplace_back("texture3D(volume, sampled_point)[c]", "texture3D(volume, sampled_point)[3]");
  replacements.emplace_back("scalar = scalar * in_volume_scale[index][c] + in_volume_bias[index][c]",
                            "scalar = scalar * in_volume_scale[index][3] + in_volume_bias[index][3]");
#else
  // VTK 9.1's shader names the lighting gradient "gradient" and samples the
  // neighbours of computeGradient one line each.
  replacements.emplace_back("vec4 gradient = computeGradient(g_dataPos, component, in_volume[0], 0);",
                            "vec4 gradient = computeRGBShadingGradient(g_dataPos, in_volume[0], 0);");
  for (const char* side : {"Pvec", "Nvec"})
    for (int axis = 0; axis < 3; ++axis) {
      // For "Pvec" and axis 0 this builds texture3D(volume, vec3(texPosPvec[0])). The search text
      // must match VTK's shader character for character.
      const std::string fetch = std::string("texture3D(volume, vec3(texPos") + side + "[" + std::to_string(axis) + "]))";
      replacements.emplace_back(fetch + "[c]", fetch + "[3]");
    }
  for (const char* g : {"g1", "g2"})
    replacements.emplace_back(std::string(g) + " = " + g + " * in_volume_scale[index][c] + in_volume_bias[index][c];",
                              std::string(g) + " = " + g + " * in_volume_scale[index][3] + in_volume_bias[index][3];");
#endif
  return replacements;
}

void vtkRGBVolumeRayCastMapper::InstallRGBShading(vtkVolume* volume)
{
  if (volume == nullptr)
    return;
  vtkShaderProperty* shaderProperty = volume->GetShaderProperty();
  if (shaderProperty == nullptr)
    return;
  // Replacing the shader texts makes VTK rebuild its program, so an unchanged setup must leave
  // here. The initial cache holds a null volume, which cannot equal the one checked above, so the
  // first call goes on to install.
  if (volume == cachedVolume && NormalSource == cachedNormalSource && InvertNormal == cachedInvertNormal &&
      GradientStep == cachedGradientStep)
    return;
  cachedVolume = volume;
  cachedNormalSource = NormalSource;
  cachedInvertNormal = InvertNormal;
  cachedGradientStep = GradientStep;
  // This removes every fragment replacement on the property, including those added by other code,
  // whenever the volume or a setting changes.
  shaderProperty->ClearAllFragmentShaderReplacements();
  // The first false applies the pair after VTK's own substitutions, when the generated text is
  // there to be found; the second replaces only the first occurrence.
  for (const auto& r : ShaderReplacements(NormalSource, InvertNormal, GradientStep))
    shaderProperty->AddFragmentShaderReplacement(r.first, false, r.second, false);
}

void vtkRGBVolumeRayCastMapper::GPURender(vtkRenderer* renderer, vtkVolume* volume)
{
#if VTK_VERSION_NUMBER >= VTK_VERSION_CHECK(9, 2, 0)
  if (this->GetComputeNormalFromOpacity())
    this->SetComputeNormalFromOpacity(false);
#endif
  // Reported once per mapper, with the settings of its first render; later changes are not
  // printed.
  if (!activationReported) {
    activationReported = true;
    std::cerr << "[vtkRGBVolumeRayCastMapper] active: NormalSource=" << (NormalSource == 1 ? "Luminance" : "Alpha")
              << " InvertNormal=" << (InvertNormal ? 1 : 0) << " GradientStep=" << GradientStep << "\n";
    std::cerr.flush();
  }
  // The replacements must be in place before the superclass builds the shader, or this frame would
  // be lit without them.
  InstallRGBShading(volume);
  this->Superclass::GPURender(renderer, volume);
}
