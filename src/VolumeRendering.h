#pragma once
// The volume the 3D view shows: one VTK volume prop with its mapper, property
// and transfer functions, built from named presets (VolumePresets.h). The main
// window writes the rendering parameters into the members, then builds a new
// volume or resets the transfer functions of the one that exists; removing the
// previous volume from the renderer before a new build is the caller's task.

#include <vtkColorTransferFunction.h>
#include <vtkGPUVolumeRayCastMapper.h>
#include <vtkLookupTable.h>
#include <vtkPiecewiseFunction.h>
#include <vtkSmartPointer.h>
#include <vtkSmartVolumeMapper.h>
#include <vtkVersion.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>

#include <wx/bitmap.h>
#include <wx/string.h>

#include <string>

class vtkImageData;
class vtkPlane;
class vtkRenderer;
class vtkVolumeMapper;
class wxRichTextCtrl;

// VTK 9.1 lacks the volumetric-scattering settings of the GPU mapper and the
// scattering anisotropy of the volume property; on 9.1 "cinematic" selects the
// GPU mapper with ordinary shading and these settings are kept but unused.
#if VTK_VERSION_NUMBER >= VTK_VERSION_CHECK(9, 2, 0)
#define VEXALO_VTK_SCATTERING 1
#else
#define VEXALO_VTK_SCATTERING 0
#endif

class VolumeRendering {
public:
  VolumeRendering() = default;
  ~VolumeRendering() = default;

  // Grey and label volumes (one 8-bit component).
  void SetVolumeRenderingChar(vtkRenderer* renderer, vtkImageData* image, wxString preset, int label, bool crop,
                              double* cropPlanes, bool clip, vtkPlane* clipPlane,
                              vtkSmartPointer<vtkLookupTable> labelColors);
  void ResetVolumeRendering(vtkRenderer* renderer, vtkImageData* image, wxString preset, int label, bool crop,
                            double* cropPlanes, bool clip, vtkPlane* clipPlane,
                            vtkSmartPointer<vtkLookupTable> labelColors);
  // Colour volumes (four 8-bit components, the fourth mapped by the opacity).
  void SetVolumeRenderingRGBA(vtkRenderer* renderer, vtkImageData* image, wxString preset, int unused, bool crop,
                              double* cropPlanes, bool clip, vtkPlane* clipPlane);
  void ResetVolumeRenderingRGBA(vtkRenderer* renderer, vtkImageData* image, wxString preset, bool crop,
                                double* cropPlanes, bool clip, vtkPlane* clipPlane);

  // The colour bar beside a preset name in the View page's list.
  wxBitmap MakeVolumePresetBitmap(const wxString& preset, int width, int height) const;

  // Mapper of the current mode: the GPU mapper when cinematic, else the smart mapper.
  vtkVolumeMapper* CurrentMapper() const;
  // Passes the stored scattering blending and reach to the GPU mapper (VTK 9.2 and later only).
  void ApplyScatteringToMapper(double blending, double reach);

  // The program's HSL conversions (ColourHSL.h, LookupTables.h) with 8-bit RGB
  // in and every value of HSL2RGB in 0..1; pure red has hue 1, as everywhere.
  static void RGB2HSL(int r, int g, int b, double& h, double& s, double& l);
  static void HSL2RGB(double h, double s, double l, double& r, double& g, double& b);

  bool cinematicRendering = false;
  wxRichTextCtrl* outputPane = nullptr;
  vtkSmartPointer<vtkVolumeProperty> volumeProperty;
  vtkSmartPointer<vtkSmartVolumeMapper> smartMapper;
  vtkSmartPointer<vtkGPUVolumeRayCastMapper> gpuMapper;
  vtkSmartPointer<vtkPiecewiseFunction> scalarOpacity;
  vtkSmartPointer<vtkColorTransferFunction> colorTransfer;
  vtkSmartPointer<vtkVolume> volume;
  float ambient = 0.02f, diffuse = 0.4f, specular = 0.1f, specularPower = 50.0f, scalarOpacityUnitDistance = 1.0f;
  double windowLow = 70.0, windowHigh = 140.0;
  float globalIlluminationReach = 0.2f, volumetricScatteringBlending = 1.0f, scatteringAnisotropy = 0.0f;
  float imageSampleDistance = 1.0f;
  float maximumImageSampleDistance = 8.0f;
  float sampleDistance = 4.0f;
  float opacity = 0.02f;
  // No list offers "Color volume"; false keeps its values 0 and 255 transparent.
  bool colorVolumeOpaqueZero = false, colorVolumeOpaqueTop = false;
  bool shade = true;
  float color1[3] = {1.0f, 0.5f, 0.0f}, color2[3] = {0.0f, 0.5f, 1.0f}, color3[3] = {0.0f, 0.0f, 0.0f};

  // Whether the colour volume currently shown was built (not only reset).
  bool HasColourVolume() const { return colourBuilt && volume; }
  bool HasGreyVolume() const { return !colourBuilt && volume; }

private:
  void ApplyCropAndClip(vtkVolumeMapper* mapper, bool crop, double* cropPlanes, bool clip, vtkPlane* clipPlane);
  // The grey property's lighting and interpolation, then the preset's points
  // in its colour and opacity functions.
  void ApplyGreyPreset(const wxString& preset, vtkLookupTable* labelColors, bool reset);
  // The same for the colour volume: its property and the preset's opacity points.
  void ApplyColourPreset(const std::string& name);
  bool colourBuilt = false;
};
