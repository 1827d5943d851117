/*
 * Builds the VTK volume shown in the 3D view and later updates it in place, along one path for
 * grey or label data and another for RGBA data. A build creates mapper, property, transfer
 * functions and volume anew and adds the volume to the renderer; a reset refills those same
 * objects, so it needs a build of its own kind first. colourBuilt records which kind came last and
 * makes the other kind's reset return at once. Both paths share the crop and clip step and take
 * their points from the preset functions.
 */
#include "VolumeRendering.h"

#include "ColourHSL.h"
#include "LookupTables.h"
#include "Messages.h"
#include "PresetThumbnails.h"
#include "VolumePresets.h"
#include "vtkRGBVolumeRayCastMapper.h"

#include <vtkImageData.h>
#include <vtkPlane.h>
#include <vtkPlaneCollection.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <memory>

namespace {

// Standard output goes into the output pane while a build or reset runs.
std::unique_ptr<wxStreamToRichTextRedirector> RedirectOutput(wxRichTextCtrl* pane)
{
  // Without a pane the caller holds an empty pointer and output is left alone. Otherwise the
  // caller must keep the result in a local for as long as its output belongs in the pane.
  if (pane == nullptr)
    return nullptr;
  return std::make_unique<wxStreamToRichTextRedirector>(pane, std::cout);
}

void SetCinematicSampling(vtkGPUVolumeRayCastMapper* mapper, const VolumeRendering& v)
{
  mapper->SetMinimumImageSampleDistance(v.imageSampleDistance);
  mapper->SetMaximumImageSampleDistance(v.maximumImageSampleDistance);
  mapper->SetImageSampleDistance(v.imageSampleDistance);
  // With automatic adjustment on, VTK would choose the image distance itself between the minimum
  // and maximum; off, the distances set here are the ones used.
  mapper->SetAutoAdjustSampleDistances(0);
  mapper->SetSampleDistance(v.sampleDistance);
#if VEXALO_VTK_SCATTERING
  mapper->SetVolumetricScatteringBlending(v.volumetricScatteringBlending);
  mapper->SetGlobalIlluminationReach(v.globalIlluminationReach);
#endif
}

// Without VEXALO_VTK_SCATTERING this does nothing, so callers need no conditional code; the void
// casts only silence unused-parameter warnings.
void SetScatteringAnisotropy(vtkVolumeProperty* property, float anisotropy)
{
#if VEXALO_VTK_SCATTERING
  property->SetScatteringAnisotropy(anisotropy);
#else
  (void)property;
  (void)anisotropy;
#endif
}

void ClearScattering(vtkGPUVolumeRayCastMapper* mapper)
{
#if VEXALO_VTK_SCATTERING
  // A blending of 0 leaves plain gradient shading. The RGBA reset needs this because its mapper
  // may still carry the scattering of a cinematic state.
  mapper->SetVolumetricScatteringBlending(0.0);
#else
  (void)mapper;
#endif
}

}  // namespace

vtkVolumeMapper* VolumeRendering::CurrentMapper() const
{
  // A colour volume uses gpuMapper even without cinematic rendering. For a grey volume the answer
  // follows the flag as it is now, so the flag has to match the last build. The result is null
  // before a build has made that mapper.
  if (cinematicRendering || colourBuilt)
    return gpuMapper;
  return smartMapper;
}

void VolumeRendering::ApplyScatteringToMapper(double blending, double reach)
{
#if VEXALO_VTK_SCATTERING
  // Changes only the live mapper, not the members, so the next cinematic build or RGBA reset
  // writes the members' values over these.
  if (gpuMapper) {
    gpuMapper->SetVolumetricScatteringBlending(blending);
    gpuMapper->SetGlobalIlluminationReach(reach);
  }
#else
  (void)blending;
  (void)reach;
#endif
}

void VolumeRendering::ApplyCropAndClip(vtkVolumeMapper* mapper, bool crop, double* cropPlanes, bool clip,
                                       vtkPlane* clipPlane)
{
  if (mapper == nullptr)
    return;
  if (crop && cropPlanes != nullptr) {
    mapper->SetCroppingRegionPlanes(cropPlanes);
    mapper->CroppingOn();
  } else {
    // Switching off explicitly matters on a reset, where the mapper still has the crop box and
    // planes of the previous call. A request without its planes also counts as off.
    mapper->CroppingOff();
  }
  if (clip && clipPlane != nullptr) {
    // A new collection replaces the previous one, so planes do not pile up over repeated resets.
    auto planes = vtkSmartPointer<vtkPlaneCollection>::New();
    planes->AddItem(clipPlane);
    mapper->SetClippingPlanes(planes);
  } else {
    mapper->RemoveAllClippingPlanes();
  }
}

// Only adds points, so both transfer functions must be empty on entry: a build passes new ones and
// a reset clears them first.
void VolumeRendering::ApplyGreyPreset(const wxString& preset, vtkLookupTable* labelColors, bool reset)
{
  volumeProperty->SetColor(colorTransfer);
  volumeProperty->SetScalarOpacity(0, scalarOpacity);
  // Set before the preset is read, so that a reset away from "Mask" does not keep its
  // nearest-neighbour interpolation.
  volumeProperty->SetInterpolationTypeToLinear();
  volumeProperty->SetAmbient(ambient);
  volumeProperty->SetDiffuse(diffuse);
  volumeProperty->SetSpecular(specular);
  volumeProperty->SetSpecularPower(specularPower);
  volumeProperty->SetScalarOpacityUnitDistance(scalarOpacityUnitDistance);
  volumeProperty->SetShade(shade ? 1 : 0);
  VolumePresetInput in;
  in.lo = windowLow;
  in.hi = windowHigh;
  in.op = opacity;
  for (int c = 0; c < 3; ++c) {
    in.color1[c] = color1[c];
    in.color2[c] = color2[c];
    in.color3[c] = color3[c];
  }
  in.colorVolumeOpaqueZero = colorVolumeOpaqueZero;
  in.colorVolumeOpaqueTop = colorVolumeOpaqueTop;
  // Entries past the end of a shorter table stay black, and the table's alpha is dropped.
  // GreyPresetPoints gets a pointer to this local array, which is valid because it copies the
  // values into its points before returning. Without a table the pointer stays null and "Mask" has
  // only its black point at 0.
  std::array<std::array<double, 3>, 256> labels{};
  if (labelColors != nullptr) {
    const vtkIdType n = labelColors->GetNumberOfTableValues();
    for (int i = 0; i < 256 && i < n; ++i) {
      double rgba[4];
      labelColors->GetTableValue(i, rgba);
      labels[i] = {{rgba[0], rgba[1], rgba[2]}};
    }
    in.labelColours = &labels;
  }
  const VolumePresetPoints points = GreyPresetPoints(preset.ToStdString(), in, reset);
  for (const auto& p : points.colour)
    colorTransfer->AddRGBPoint(p.x, p.r, p.g, p.b, p.midpoint, p.sharpness);
  for (const auto& p : points.opacity)
    scalarOpacity->AddPoint(p.x, p.y);
  if (points.nearest)
    volumeProperty->SetInterpolationTypeToNearest();
  if (points.independentComponentsOff)
    volumeProperty->IndependentComponentsOff();
  volumeProperty->SetColor(colorTransfer);
  volumeProperty->SetScalarOpacity(0, scalarOpacity);
}

void VolumeRendering::ApplyColourPreset(const std::string& name)
{
  volumeProperty->SetInterpolationTypeToLinear();
  volumeProperty->SetAmbient(ambient);
  volumeProperty->SetSpecular(specular);
  volumeProperty->SetSpecularPower(specularPower);
  volumeProperty->SetScalarOpacityUnitDistance(scalarOpacityUnitDistance);
  // Makes VTK read the first three components as the colour and send the fourth through
  // scalarOpacity, which is why no colour function is set here. scalarOpacity must be empty on
  // entry.
  volumeProperty->IndependentComponentsOff();
  SetScatteringAnisotropy(volumeProperty, scatteringAnisotropy);
  // Outside cinematic rendering the diffuse light is raised: a setting of 0.6 becomes 1.5.
  volumeProperty->SetDiffuse(cinematicRendering ? diffuse : diffuse * 2.5f);
  volumeProperty->SetShade(shade ? 1 : 0);
  for (const auto& p : ColourPresetOpacity(name, windowLow, windowHigh, opacity))
    scalarOpacity->AddPoint(p.x, p.y);
  volumeProperty->SetScalarOpacity(scalarOpacity);
}

// Leaves an earlier volume in the renderer, which would go on drawing it; only the members are
// replaced.
void VolumeRendering::SetVolumeRenderingChar(vtkRenderer* renderer, vtkImageData* image, wxString preset, int /*label*/,
                                             bool crop, double* cropPlanes, bool clip, vtkPlane* clipPlane,
                                             vtkSmartPointer<vtkLookupTable> labelColors)
{
  auto redirect = RedirectOutput(outputPane);
  vtkVolumeMapper* mapper = nullptr;
  if (cinematicRendering) {
    gpuMapper = vtkSmartPointer<vtkGPUVolumeRayCastMapper>::New();
    gpuMapper->SetInputData(image);
    SetCinematicSampling(gpuMapper, *this);
    mapper = gpuMapper;
  } else {
    smartMapper = vtkSmartPointer<vtkSmartVolumeMapper>::New();
    // In the default mode the smart mapper chooses between GPU and CPU rendering itself, so this
    // path also works without a suitable graphics card.
    smartMapper->SetRequestedRenderModeToDefault();
    smartMapper->SetInputData(image);
    smartMapper->SetInteractiveAdjustSampleDistances(1);
    mapper = smartMapper;
  }
  ApplyCropAndClip(mapper, crop, cropPlanes, clip, clipPlane);
  mapper->SetBlendModeToComposite();

  colorTransfer = vtkSmartPointer<vtkColorTransferFunction>::New();
  scalarOpacity = vtkSmartPointer<vtkPiecewiseFunction>::New();
  volumeProperty = vtkSmartPointer<vtkVolumeProperty>::New();
  ApplyGreyPreset(preset, labelColors, false);
  volume = vtkSmartPointer<vtkVolume>::New();
  if (cinematicRendering) {
    SetScatteringAnisotropy(volumeProperty, scatteringAnisotropy);
    volume->SetMapper(gpuMapper);
  } else {
    volume->SetMapper(smartMapper);
  }
  volume->SetProperty(volumeProperty);
  colorTransfer->Modified();
  scalarOpacity->Modified();
  colourBuilt = false;
  // With a null renderer the volume is still complete and can be reset, but it is not shown.
  if (renderer != nullptr)
    renderer->AddVolume(volume);
}

void VolumeRendering::ResetVolumeRendering(vtkRenderer* /*renderer*/, vtkImageData* /*image*/, wxString preset,
                                           int /*label*/, bool crop, double* cropPlanes, bool clip, vtkPlane* clipPlane,
                                           vtkSmartPointer<vtkLookupTable> labelColors)
{
  // A reset works on the objects of the last grey build only.
  if (!volume || !volumeProperty || !colorTransfer || !scalarOpacity || colourBuilt)
    return;
  auto redirect = RedirectOutput(outputPane);
  // The cast gives both branches one type, as the two smart pointers differ. The mapper chosen may
  // be null when the flag has changed since the build; ApplyCropAndClip then returns without doing
  // anything.
  vtkVolumeMapper* mapper = cinematicRendering ? static_cast<vtkVolumeMapper*>(gpuMapper) : smartMapper;
  ApplyCropAndClip(mapper, crop, cropPlanes, clip, clipPlane);
  if (cinematicRendering)
    SetScatteringAnisotropy(volumeProperty, scatteringAnisotropy);

  // Adding a point replaces only one at the same value. Without clearing, narrowing a window from
  // 70-140 to 80-120 would leave the old ends at 70 and 140 in the ramp.
  colorTransfer->RemoveAllPoints();
  scalarOpacity->RemoveAllPoints();
  ApplyGreyPreset(preset, labelColors, true);
  volume->SetProperty(volumeProperty);
  colorTransfer->Modified();
  scalarOpacity->Modified();
}

void VolumeRendering::SetVolumeRenderingRGBA(vtkRenderer* renderer, vtkImageData* image, wxString preset, int /*unused*/,
                                             bool crop, double* cropPlanes, bool clip, vtkPlane* clipPlane)
{
  auto redirect = RedirectOutput(outputPane);
  const std::string name = preset.ToStdString();
  auto rgbMapper = vtkSmartPointer<vtkRGBVolumeRayCastMapper>::New();
  rgbMapper->SetNormalSource(0);
  rgbMapper->SetInvertNormal(ColourPresetInvertsNormal(name));
  // The members take the mapper as its base type, so the settings special to RGBA volumes are made
  // through rgbMapper before this.
  gpuMapper = rgbMapper;
  gpuMapper->SetInputData(image);
  scalarOpacity = vtkSmartPointer<vtkPiecewiseFunction>::New();
  if (cinematicRendering) {
    SetCinematicSampling(gpuMapper, *this);
    gpuMapper->SetBlendModeToComposite();
  } else {
    // Lets VTK coarsen the sampling to hold the frame rate, whereas the cinematic branch fixes it.
    gpuMapper->SetAutoAdjustSampleDistances(1);
    ClearScattering(gpuMapper);
  }
  ApplyCropAndClip(gpuMapper, crop, cropPlanes, clip, clipPlane);
  volumeProperty = vtkSmartPointer<vtkVolumeProperty>::New();
  ApplyColourPreset(name);
  volume = vtkSmartPointer<vtkVolume>::New();
  volume->SetMapper(gpuMapper);
  volume->SetProperty(volumeProperty);
  // colorTransfer may still hold the object of an earlier grey build, so this flag, not a null
  // test, is what keeps ResetVolumeRendering away from a colour volume.
  colourBuilt = true;
  if (renderer != nullptr)
    renderer->AddVolume(volume);
}

void VolumeRendering::ResetVolumeRenderingRGBA(vtkRenderer* /*renderer*/, vtkImageData* image, wxString preset, bool crop,
                                               double* cropPlanes, bool clip, vtkPlane* clipPlane)
{
  if (!colourBuilt || !volume || !gpuMapper || !volumeProperty || !scalarOpacity)
    return;
  auto redirect = RedirectOutput(outputPane);
  if (cinematicRendering) {
#if VEXALO_VTK_SCATTERING
    // Only scattering is refreshed here; the sampling distances stay as the build set them.
    gpuMapper->SetVolumetricScatteringBlending(volumetricScatteringBlending);
    gpuMapper->SetGlobalIlluminationReach(globalIlluminationReach);
#endif
  } else {
    ClearScattering(gpuMapper);
  }
  ApplyCropAndClip(gpuMapper, crop, cropPlanes, clip, clipPlane);
  // A null image keeps the present input, so a change of preset or window alone needs no new voxel
  // data.
  if (image != nullptr)
    gpuMapper->SetInputData(image);
  scalarOpacity->RemoveAllPoints();
  ApplyColourPreset(preset.ToStdString());
  volume->SetProperty(volumeProperty);
  scalarOpacity->Modified();
  if (volumeProperty->GetRGBTransferFunction() != nullptr)
    volumeProperty->GetRGBTransferFunction()->Modified();
}

wxBitmap VolumeRendering::MakeVolumePresetBitmap(const wxString& preset, int width, int height) const
{
  PresetThumbnailColours colours;
  for (int c = 0; c < 3; ++c) {
    colours.color1[c] = color1[c];
    colours.color2[c] = color2[c];
    colours.color3[c] = color3[c];
  }
  const wxImage picture = MakeVolumePresetImage(preset, width, height, colours);
  // An invalid image must not reach the wxBitmap constructor, so the caller gets an empty bitmap
  // and has to check IsOk.
  if (!picture.IsOk())
    return wxBitmap();
  return wxBitmap(picture);
}

void VolumeRendering::RGB2HSL(int r, int g, int b, double& h, double& s, double& l)
{
  // The free function fills float references, which cannot bind to the double parameters, hence
  // the locals. The leading :: is needed because this member hides the free function of the same
  // name.
  float hue = 0, saturation = 0, lightness = 0;
  ::RGB2HSL(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), hue, saturation, lightness);
  h = hue;
  s = saturation;
  l = lightness;
}

void VolumeRendering::HSL2RGB(double h, double s, double l, double& r, double& g, double& b)
{
  float red = 0, green = 0, blue = 0;
  HSLToRGB(static_cast<float>(h), static_cast<float>(s), static_cast<float>(l), red, green, blue);
  // Scales the channels so that 255 becomes 1.0. RGB2HSL takes its channels unscaled, so a result
  // from here must be multiplied by 255 before it goes back in.
  r = red / 255.0;
  g = green / 255.0;
  b = blue / 255.0;
}
