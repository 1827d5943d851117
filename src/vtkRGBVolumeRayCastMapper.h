#pragma once
// GPU ray-cast mapper of four-component colour volumes: the colour comes from
// the first three components and the lighting normal from a central-difference
// gradient of the fourth component (or of the colour's luminance), injected
// into VTK's volume fragment shader.

#include <vtkOpenGLGPUVolumeRayCastMapper.h>

#include <string>
#include <utility>
#include <vector>

class vtkVolume;

class vtkRGBVolumeRayCastMapper : public vtkOpenGLGPUVolumeRayCastMapper {
public:
  static vtkRGBVolumeRayCastMapper* New();
  vtkTypeMacro(vtkRGBVolumeRayCastMapper, vtkOpenGLGPUVolumeRayCastMapper);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  void GPURender(vtkRenderer* renderer, vtkVolume* volume) override;

  // 0: the fourth component ("Alpha"); 1: the luminance of red, green and blue.
  vtkSetClampMacro(NormalSource, int, 0, 1);
  vtkGetMacro(NormalSource, int);
  vtkSetMacro(InvertNormal, bool);
  vtkGetMacro(InvertNormal, bool);
  vtkBooleanMacro(InvertNormal, bool);
  // Central-difference step in voxels.
  vtkSetClampMacro(GradientStep, double, 0.25, 16.0);
  vtkGetMacro(GradientStep, double);

  // Installs or updates the shader replacements on the volume's shader
  // property; nothing when they are in place for this volume and these values.
  void InstallRGBShading(vtkVolume* volume);

  // The shader texts, as pairs (text in VTK's fragment shader, replacement).
  static std::vector<std::pair<std::string, std::string>> ShaderReplacements(int normalSource, bool invertNormal,
                                                                             double gradientStep);
  // The step as the shader writes it: a decimal point always, six significant digits.
  static std::string StepText(double gradientStep);

protected:
  vtkRGBVolumeRayCastMapper();
  ~vtkRGBVolumeRayCastMapper() override = default;

private:
  vtkRGBVolumeRayCastMapper(const vtkRGBVolumeRayCastMapper&) = delete;
  void operator=(const vtkRGBVolumeRayCastMapper&) = delete;

  int NormalSource = 0;
  bool InvertNormal = false;
  double GradientStep = 1.0;

  vtkVolume* cachedVolume = nullptr;  // compared only, never dereferenced
  int cachedNormalSource = -1;
  bool cachedInvertNormal = false;
  double cachedGradientStep = -1.0;
  bool activationReported = false;
};
