// Volume rendering of the loaded image in the 3D view: the preset list, the
// 8-bit and RGBA data the volume is made of, the settings each preset writes,
// and the handlers that build, update and remove the volume.
#include "View3DState.h"

#include "DisplayHelpers.h"
#include "FreedMemory.h"
#include "ImageProcessing.h"
#include "Messages.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "SettingsValues.h"
#include "ViewPanel.h"
#include "VolumePresets.h"
#include "VolumeRendering.h"
#include "VoxelPieces.h"
#include "WindowYield.h"

#include <itkImageDuplicator.h>
#include <vtkDataArray.h>
#include <vtkGPUVolumeRayCastMapper.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkSmartVolumeMapper.h>
#include <vtkVolumeMapper.h>

#include <wx/bmpcbox.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace {

using View3DState = MyFrame::View3DState;

VolPanel* Vol(const MyFrame& f)
{
  return f.settings != nullptr ? f.settings->volPanel : nullptr;
}

double ReadField(const MyFrame& f, wxTextCtrl* VolPanel::*field)
{
  VolPanel* p = Vol(f);
  if (p == nullptr || p->*field == nullptr)
    return 0.0;
  return SettingDecimal((p->*field)->GetValue());
}

void WriteField(const MyFrame& f, wxTextCtrl* VolPanel::*field, const wxString& text)
{
  VolPanel* p = Vol(f);
  if (p == nullptr || p->*field == nullptr || text.empty())
    return;
  (p->*field)->SetValue(text);
}

void ReadColour(const MyFrame& f, LocalColourPickerCtrl* VolPanel::*picker, float* rgb)
{
  VolPanel* p = Vol(f);
  if (p == nullptr || p->*picker == nullptr)
    return;
  const wxColour c = (p->*picker)->GetColour();
  rgb[0] = c.Red() / 255.0f;
  rgb[1] = c.Green() / 255.0f;
  rgb[2] = c.Blue() / 255.0f;
}

wxString PresetText(const MyFrame& f)
{
  if (f.viewPanel == nullptr || f.viewPanel->volumePresetCombo == nullptr)
    return wxString();
  wxBitmapComboBox* combo = f.viewPanel->volumePresetCombo;
  const int selection = combo->GetSelection();
  return selection >= 0 ? combo->GetString(selection) : combo->GetValue();
}

bool VolumeToggleDown(const MyFrame& f)
{
  return f.volumeToggle != nullptr && f.volumeToggle->GetValue();
}

void SetBackgroundFromPage(MyFrame& f, bool onlyWhenDifferent)
{
  if (f.viewPanel == nullptr || f.viewPanel->backgroundColorPicker == nullptr || !f.renderer[3])
    return;
  const wxColour c = f.viewPanel->backgroundColorPicker->GetColour();
  const double rgb[3] = {c.Red() / 255.0f, c.Green() / 255.0f, c.Blue() / 255.0f};
  double current[3];
  f.renderer[3]->GetBackground(current);
  if (onlyWhenDifferent && current[0] == rgb[0] && current[1] == rgb[1] && current[2] == rgb[2])
    return;
  f.renderer[3]->SetBackground(rgb[0], rgb[1], rgb[2]);
}


void ReadParameters(MyFrame& f, bool moveOpacityBar)
{
  VolumeRendering* v = f.volumeRenderer;
  if (moveOpacityBar)
    v->opacity = static_cast<float>(ReadField(f, &VolPanel::opacity));
  if (moveOpacityBar && f.viewPanel != nullptr && f.viewPanel->volumeOpacityBar != nullptr)
    f.viewPanel->volumeOpacityBar->SetThumbPosition(ScrollPositionOfOpacity(v->opacity));
  v->shade = f.viewPanel != nullptr && f.viewPanel->shadingCheck != nullptr && f.viewPanel->shadingCheck->GetValue();
  v->ambient = static_cast<float>(ReadField(f, &VolPanel::ambient));
  v->diffuse = static_cast<float>(ReadField(f, &VolPanel::diffuse));
  v->specular = static_cast<float>(ReadField(f, &VolPanel::specular));
  v->specularPower = static_cast<float>(ReadField(f, &VolPanel::specularPower));
  v->scalarOpacityUnitDistance = static_cast<float>(ReadField(f, &VolPanel::opacityUnitDistance));
  v->globalIlluminationReach = static_cast<float>(ReadField(f, &VolPanel::illuminationReach));
  v->volumetricScatteringBlending = static_cast<float>(ReadField(f, &VolPanel::scatteringBlending));
  v->scatteringAnisotropy = static_cast<float>(ReadField(f, &VolPanel::scatteringAnisotropy));
  v->windowLow = ReadField(f, &VolPanel::rangeMin);
  v->windowHigh = ReadField(f, &VolPanel::rangeMax);
  if (!moveOpacityBar)
    v->opacity = static_cast<float>(ReadField(f, &VolPanel::opacity));
  ReadColour(f, &VolPanel::twoToneFrom, v->color1);
  ReadColour(f, &VolPanel::twoToneTo, v->color2);
  ReadColour(f, &VolPanel::singleColour, v->color3);
}

bool HasBuffer(const itk::ImageBase<3>* image)
{
  return image != nullptr && image->GetLargestPossibleRegion().GetNumberOfPixels() > 0;
}

// What a copy for the volume is made of. An image counts by its object, its
// buffer, its size and the time it last changed; a view connector by the time
// its output last changed, since an edit that the slice views show changes
// one of the two. A copy whose stamp is that of the data now is shown again:
// remaking it is a pass over the whole volume, and the bytes would be the same.
using Stamp = std::vector<std::uint64_t>;

template <typename TImage>
void StampImage(Stamp& stamp, const TImage* image)
{
  stamp.push_back(reinterpret_cast<std::uintptr_t>(image));
  if (image == nullptr)
    return;
  stamp.push_back(reinterpret_cast<std::uintptr_t>(image->GetBufferPointer()));
  stamp.push_back(image->GetLargestPossibleRegion().GetNumberOfPixels());
  stamp.push_back(image->GetMTime());
}

template <typename TConnector>
void StampConnector(Stamp& stamp, const std::unique_ptr<TConnector>& connector)
{
  stamp.push_back(connector && connector->GetOutput() != nullptr ? connector->GetOutput()->GetMTime() : 0);
}

void StampNumber(Stamp& stamp, double value)
{
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof value, "a double in 64 bits");
  std::memcpy(&bits, &value, sizeof bits);
  stamp.push_back(bits);
}

// Which rule a copy's voxels follow, so that copies of the same data by
// another rule never pass for each other.
enum class CopyRule : std::uint64_t { Stretched = 1, CT, BrightField, MaskShaded };

Stamp GreyStamp(const MyFrame& f, CopyRule rule)
{
  Stamp stamp{static_cast<std::uint64_t>(rule)};
  StampImage(stamp, f.image.GetPointer());
  StampImage(stamp, f.image4D.GetPointer());
  StampConnector(stamp, f.connector);
  return stamp;
}

template <typename TVolume>
void AllocateLike(typename TVolume::Pointer& target, const itk::ImageBase<TVolume::ImageDimension>* like)
{
  if (!target)
    target = TVolume::New();
  target->CopyInformation(like);
  target->SetRegions(like->GetLargestPossibleRegion());
  target->Allocate();
}

// The 8-bit copies of the grey volume and of its series (when it has one)
// that the volume rendering shows. `makeToByte` gives the function of each
// voxel; it runs with the copy on a worker beside the window, which on a 2 GB
// volume takes longer than the window may wait. Nothing is made when the
// copy there is one of the same data by the same rule.
template <typename TMakeToByte>
void CopyToBytes(MyFrame& f, View3DState& s, CopyRule rule, TMakeToByte makeToByte)
{
  Stamp madeOf = GreyStamp(f, rule);
  if (s.volumeImage && madeOf == s.volumeImageMadeOf)
    return;
  s.volumeImageMadeOf.clear();
  const MyFrame::ImageType* grey = f.image.GetPointer();
  const bool series = f.image4D && f.image4D->GetBufferPointer() != nullptr;
  const MyFrame::Image4DType* frames = series ? f.image4D.GetPointer() : nullptr;
  View3DState::ByteVolume::Pointer volume;
  AllocateLike<View3DState::ByteVolume>(volume, grey);
  View3DState::ByteVolume4D::Pointer volume4D;
  if (series)
    AllocateLike<View3DState::ByteVolume4D>(volume4D, frames);
  WorkBesideWindow([&] {
    const auto toByte = makeToByte(grey, frames);
    const auto convert = [&toByte](const float* in, unsigned char* out, size_t n) {
      ForVoxelPieces(n, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
          out[i] = toByte(in[i]);
      });
    };
    convert(grey->GetBufferPointer(), volume->GetBufferPointer(), grey->GetLargestPossibleRegion().GetNumberOfPixels());
    if (frames != nullptr)
      convert(frames->GetBufferPointer(), volume4D->GetBufferPointer(),
              frames->GetLargestPossibleRegion().GetNumberOfPixels());
  });
  s.volumeImage = volume;
  s.volumeImage4D = volume4D;
  s.volumeImageMadeOf = std::move(madeOf);
}

// 8-bit copy of the grey image for the presets that stretch its whole range.
// With a series the range is that of the whole series, so that the frame shown
// first looks the same as after a switch of time point.
void RescaleToBytes(MyFrame& f, View3DState& s)
{
  CopyToBytes(f, s, CopyRule::Stretched, [](const MyFrame::ImageType* grey, const MyFrame::Image4DType* frames) {
    const auto range = frames != nullptr ? improc::ValueRange(frames) : improc::ValueRange(grey);
    const float mn = range[0], mx = range[1];
    const double scale = mx > mn ? 255.0 / (static_cast<double>(mx) - mn) : 0.0;
    return [mn, scale](float g) {
      const double v = (static_cast<double>(g) - mn) * scale;
      return static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
    };
  });
}

void CTToBytes(MyFrame& f, View3DState& s)
{
  CopyToBytes(f, s, CopyRule::CT, [](const MyFrame::ImageType*, const MyFrame::Image4DType*) {
    return [](float g) { return CTVolumeByte(g); };
  });
}

// RGBA data of "Bright-field" and "Dark-field" from the colour image and its
// window, made on a worker beside the window unless the RGBA volume there is
// already made of the same.
bool BuildBrightFieldVolume(MyFrame& f, View3DState& s)
{
  if (!HasBuffer(f.imageRGB.GetPointer()) || f.imageRGB->GetBufferPointer() == nullptr)
    return false;
  Stamp madeOf{static_cast<std::uint64_t>(CopyRule::BrightField)};
  StampImage(madeOf, f.imageRGB.GetPointer());
  StampImage(madeOf, f.imageRGB4D.GetPointer());
  StampConnector(madeOf, f.connectorRGB);
  StampNumber(madeOf, f.colorWindow);
  StampNumber(madeOf, f.colorLevel);
  if (s.rgbaVolume && madeOf == s.rgbaVolumeMadeOf)
    return true;
  s.rgbaVolumeMadeOf.clear();
  const MyFrame::RGBImageType* colour = f.imageRGB.GetPointer();
  const MyFrame::RGBImage4DType* frames =
      f.imageRGB4D && f.imageRGB4D->GetBufferPointer() != nullptr ? f.imageRGB4D.GetPointer() : nullptr;
  AllocateLike<View3DState::RGBAVolume>(s.rgbaVolume, colour);
  if (frames != nullptr)
    AllocateLike<View3DState::RGBAVolume4D>(s.rgbaVolume4D, frames);
  const float window = f.colorWindow, level = f.colorLevel;
  auto fill = [window, level](const MyFrame::RGBPixelType* in, itk::RGBAPixel<unsigned char>* out, size_t n) {
    ForVoxelPieces(n, [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i) {
        const auto v = BrightFieldVoxel(in[i][0], in[i][1], in[i][2], window, level);
        for (int c = 0; c < 4; ++c)
          out[i][c] = v[c];
      }
    });
  };
  View3DState::RGBAVolume* volume = s.rgbaVolume.GetPointer();
  View3DState::RGBAVolume4D* volume4D = s.rgbaVolume4D.GetPointer();
  WorkBesideWindow([&] {
    fill(colour->GetBufferPointer(), volume->GetBufferPointer(), colour->GetLargestPossibleRegion().GetNumberOfPixels());
    if (frames != nullptr)
      fill(frames->GetBufferPointer(), volume4D->GetBufferPointer(),
           frames->GetLargestPossibleRegion().GetNumberOfPixels());
  });
  s.rgbaVolumeMadeOf = std::move(madeOf);
  return true;
}

// RGBA data of "Mask shaded": label colours, opacity from the grey value
// inside the mask; made on a worker beside the window unless the RGBA volume
// there is already made of the same.
bool BuildMaskShadedVolume(MyFrame& f, View3DState& s)
{
  if (!f.mask || f.mask->GetBufferPointer() == nullptr || !HasBuffer(f.image.GetPointer()) ||
      f.image->GetLargestPossibleRegion() != f.mask->GetLargestPossibleRegion())
    return false;
  // Labels 1 to 9 that have a threshold range (entry k - 1) grow by the Segment
  // page's morphology radius in a copy; the copy gives the colours, the mask
  // itself still decides what is seen. Without such a label the mask gives
  // the colours as well, and no copy is made.
  bool growing = false;
  if (f.segmentPanel != nullptr)
    for (int k = 1; k <= 9; ++k)
      growing = growing || f.thresholdSet[static_cast<size_t>(k - 1)] != 0;
  double range[2] = {0, 1};
  if (f.connector)
    f.connector->GetOutput()->GetScalarRange(range);
  const float lo = static_cast<float>(std::floor(range[0])), hi = static_cast<float>(std::ceil(range[1]));

  Stamp madeOf = GreyStamp(f, CopyRule::MaskShaded);
  StampImage(madeOf, f.mask.GetPointer());
  StampConnector(madeOf, f.connectorMask);
  StampNumber(madeOf, lo);
  StampNumber(madeOf, hi);
  if (growing) {
    for (int k = 1; k <= 9; ++k)
      madeOf.push_back(f.thresholdSet[static_cast<size_t>(k - 1)] != 0 ? 1 : 0);
    madeOf.push_back(std::hash<std::string>{}(f.segmentPanel->morphologyRadiusText->GetValue().ToStdString()));
  }
  if (s.rgbaVolume && madeOf == s.rgbaVolumeMadeOf)
    return true;
  s.rgbaVolumeMadeOf.clear();

  MyFrame::MaskType::Pointer grown = f.mask;
  if (growing) {
    auto duplicator = itk::ImageDuplicator<MyFrame::MaskType>::New();
    duplicator->SetInputImage(f.mask);
    duplicator->Update();
    grown = duplicator->GetOutput();
    for (int k = 1; k <= 9; ++k)
      if (f.thresholdSet[static_cast<size_t>(k - 1)] != 0)
        f.segmentPanel->Dilate(grown, k, "3D");
  }
  AllocateLike<View3DState::RGBAVolume>(s.rgbaVolume, f.mask.GetPointer());
  const unsigned char* m = f.mask->GetBufferPointer();
  const unsigned char* c = grown->GetBufferPointer();
  const float* g = f.image->GetBufferPointer();
  auto* out = s.rgbaVolume->GetBufferPointer();
  const size_t voxels = f.mask->GetLargestPossibleRegion().GetNumberOfPixels();
  WorkBesideWindow([&] {
    ForVoxelPieces(voxels, [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i) {
        const auto rgb = MaskShadedColour(c[i]);
        out[i][0] = rgb[0];
        out[i][1] = rgb[1];
        out[i][2] = rgb[2];
        out[i][3] = MaskShadedAlpha(m[i], g[i], lo, hi);
      }
    });
  });
  s.rgbaVolumeMadeOf = std::move(madeOf);
  return true;
}

// The volume's texture is made at its first draw from the voxels and their
// range, a pass over the whole volume: the range is worked out beside the
// window, and the array keeps it for that draw. Nothing computes a range of
// it meanwhile: the 3D view does not show it yet, and the slice views colour
// the mask through their own tables.
void KeepRangeForTexture(vtkImageData* data)
{
  vtkDataArray* scalars = data != nullptr ? data->GetPointData()->GetScalars() : nullptr;
  if (scalars == nullptr)
    return;
  WorkBesideWindow([scalars] {
    double range[2];
    scalars->GetFiniteRange(range, 0);
  });
}

void ConnectRGBA(View3DState& s)
{
  s.rgbaConnector = std::make_unique<ImageConnector<View3DState::RGBAVolume>>();
  s.rgbaConnector->SetInput(s.rgbaVolume);
  s.rgbaConnector->Update();
}

}  // namespace

// ---------------------------------------------------------------------------
// Ray budget

void MyFrame::ClampVolumeCostToWindow()
{
  VolPanel* p = Vol(*this);
  if (!view3D || volumeRenderer == nullptr || !renderWindow[3] || p == nullptr || p->rayCount == nullptr ||
      p->samplesPerRay == nullptr)
    return;
  VolumeRendering* v = volumeRenderer;
  vtkGPUVolumeRayCastMapper* gpu = v->gpuMapper;
  if (imageShown && !colorImage && connector && connector->GetOutput() != nullptr) {
    const double samples = SettingDecimal(p->samplesPerRay->GetValue());
    if (samples > 0) {
      double b[6];
      connector->GetOutput()->GetBounds(b);
      const double diagonal = std::sqrt((b[1] - b[0]) * (b[1] - b[0]) + (b[3] - b[2]) * (b[3] - b[2]) +
                                        (b[5] - b[4]) * (b[5] - b[4]));
      v->sampleDistance = static_cast<float>(diagonal / samples);
      if (gpu) {
        gpu->SetAutoAdjustSampleDistances(0);
        gpu->SetSampleDistance(v->sampleDistance);
      }
    }
  }
  const int* size = renderWindow[3]->GetSize();
  const double pixels = static_cast<double>(size[0]) * size[1];
  const double k = RayBudgetImageSampleDistance(pixels, SettingDecimal(p->rayCount->GetValue()));
  v->imageSampleDistance = static_cast<float>(k);
  v->maximumImageSampleDistance = static_cast<float>(8 * k);
  if (gpu) {
    gpu->SetMinimumImageSampleDistance(k);
    gpu->SetMaximumImageSampleDistance(8 * k);
    gpu->SetImageSampleDistance(k);
  }
}

// ---------------------------------------------------------------------------
// The preset list

void MyFrame::UpdateVolumeRenderingTypes()
{
  if (viewPanel == nullptr || viewPanel->volumePresetCombo == nullptr)
    return;
  View3D();
  wxBitmapComboBox* combo = viewPanel->volumePresetCombo;
  const int remembered = combo->GetSelection();
  combo->Clear();
  if (!colorImage) {
    ReadColour(*this, &VolPanel::twoToneFrom, volumeRenderer->color1);
    ReadColour(*this, &VolPanel::twoToneTo, volumeRenderer->color2);
    ReadColour(*this, &VolPanel::singleColour, volumeRenderer->color3);
  }
  for (const std::string& name : VolumePresetList(colorImage, maskPresent))
    combo->Append(name, volumeRenderer->MakeVolumePresetBitmap(name, 55, 15));
  if (maskPresent && viewPanel->shadingCheck != nullptr)
    viewPanel->shadingCheck->SetValue(true);
  const int count = static_cast<int>(combo->GetCount());
  if (count > 0)
    combo->SetSelection(remembered >= 0 && remembered < count ? remembered : 0);
}

// ---------------------------------------------------------------------------
// Data of the volume

void MyFrame::ConvertForVolumeRendering()
{
  View3DState& s = View3D();
  // The 8-bit copy is made of the frame on show: time may not move while it
  // is made, and whatever else plays on the timer goes on.
  EndAnimation(*this, Animation::TimePlayback);
  const std::string preset = PresetText(*this).ToStdString();
  if (preset == "Mask") {
    if (maskPresent && connectorMask)
      s.volumeFromMask = true;
    return;
  }
  if (IsColourVolumePreset(preset))
    return;
  if (!HasBuffer(image.GetPointer()) || image->GetBufferPointer() == nullptr)
    return;
  for (const char* stretched : {"Spectrum", "Rainbow", "Inversed rainbow", "Two-tone", "Single color", "Fossil"})
    if (preset == stretched) {
      RescaleToBytes(*this, s);
      s.volumeFromMask = false;
      s.volumeConnector = std::make_unique<ImageConnector<View3DState::ByteVolume>>();
      s.volumeConnector->SetInput(s.volumeImage);
      s.volumeConnector->Update();
      return;
    }
  CTToBytes(*this, s);
  s.volumeFromMask = false;
  s.volumeConnector = std::make_unique<ImageConnector<View3DState::ByteVolume>>();
  s.volumeConnector->SetInput(s.volumeImage);
  s.volumeConnector->Update();
}

// ---------------------------------------------------------------------------
// Building, updating and removing the volume

void MyFrame::SetVolumeRendering(bool reset)
{
  View3DState& s = View3D();
  if (!renderer[3])
    return;
  // A new volume ends the rotation and the time playback; slice playback and a
  // timed recording go on. A tick cannot step in while a command that yields
  // holds its busy operation.
  EndAnimation(*this, Animation::Rotation);
  EndAnimation(*this, Animation::TimePlayback);
  SetBackgroundFromPage(*this, false);
  const std::string preset = PresetText(*this).ToStdString();
  VolumeRendering* v = volumeRenderer;
  if (reset) {
    const VolumePresetDefaults d = PresetDefaults(preset, v->cinematicRendering);
    WriteField(*this, &VolPanel::ambient, d.ambient);
    WriteField(*this, &VolPanel::diffuse, d.diffuse);
    WriteField(*this, &VolPanel::specular, d.specular);
    WriteField(*this, &VolPanel::specularPower, d.specularPower);
    if ((d.needsColour && !colorImage) || (d.needsMask && !maskPresent))
      return;
    WriteField(*this, &VolPanel::rangeMin, d.rangeLow);
    WriteField(*this, &VolPanel::rangeMax, d.rangeHigh);
    WriteField(*this, &VolPanel::opacity, d.opacity);
    WriteField(*this, &VolPanel::diffuse, d.diffuseOverride);
  }
  ReadParameters(*this, true);
  ClampVolumeCostToWindow();
  const bool clip = ClipsVolumeAtObliqueCut();
  std::array<double, 6> crop = cropBoxEdit;
  if (preset == "Mask shaded" || preset == "Bright-field" || preset == "Dark-field") {
    const bool built = preset == "Mask shaded" ? BuildMaskShadedVolume(*this, s) : BuildBrightFieldVolume(*this, s);
    if (!built) {
      Print("", "Volume rendering needs a colour image or a mask", "", -1);
      return;
    }
    ConnectRGBA(s);
    v->SetVolumeRenderingRGBA(renderer[3], s.rgbaConnector->GetOutput(), preset, 1, cropBoxShown, crop.data(), clip,
                              obliquePlane);
  } else {
    vtkImageData* data = s.VolumeData(*this);
    if (data == nullptr || data->GetPointData()->GetScalars() == nullptr) {
      Print("", "Nothing to show as a volume", "", -1);
      return;
    }
    KeepRangeForTexture(data);
    v->SetVolumeRenderingChar(renderer[3], data, preset, currentLabel, cropBoxShown, crop.data(), clip, obliquePlane,
                              lookupTableMask);
  }
  volumeProp = v->volume;
  double range[2] = {v->windowLow, v->windowHigh};
  GenerateLookUpTableVolumeRendering(range);
  SetColorLegend();
  Render();
  volumeRendering = true;
}

void MyFrame::ResetVolumeRendering()
{
  if (!view3D || volumeRenderer == nullptr || !volumeRenderer->volume || !renderer[3])
    return;
  View3DState& s = *view3D;
  // The same volume with new settings: a slice step, a click, a turn of the
  // camera or a drag of the window never stops a running rotation or playback.
  SetBackgroundFromPage(*this, false);
  ReadParameters(*this, false);
  ClampVolumeCostToWindow();
  const bool clip = ClipsVolumeAtObliqueCut();
  std::array<double, 6> crop = cropBoxEdit;
  const wxString preset = PresetText(*this);
  VolumeRendering* v = volumeRenderer;
  if (IsColourVolumePreset(preset.ToStdString())) {
    v->ResetVolumeRenderingRGBA(renderer[3], s.rgbaConnector ? s.rgbaConnector->GetOutput() : nullptr, preset,
                                cropBoxShown, crop.data(), clip, obliquePlane);
    Render();
    return;
  }
  v->ResetVolumeRendering(renderer[3], s.VolumeData(*this), preset, currentLabel, cropBoxShown, crop.data(), clip,
                          obliquePlane, lookupTableMask);
  double range[2] = {v->windowLow, v->windowHigh};
  GenerateLookUpTableVolumeRendering(range);
  SetColorLegend();
  Render();
}

void MyFrame::ChangeVolumeRendering(int dx, int dy)
{
  if (!view3D || volumeRenderer == nullptr || !volumeRenderer->volume)
    return;
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  const std::string preset = PresetText(*this).ToStdString();
  const auto window = DraggedVolumeWindow(preset, ReadField(*this, &VolPanel::rangeMin),
                                          ReadField(*this, &VolPanel::rangeMax), dx, dy);
  WriteField(*this, &VolPanel::rangeMin, wxString::Format("%f", window.first));
  WriteField(*this, &VolPanel::rangeMax, wxString::Format("%f", window.second));
  {
    RenderBatch batch;
    ResetVolumeRendering();
  }
  Render();
}

void MyFrame::GenerateLookUpTableVolumeRendering(double* range)
{
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(1250);
  table->SetTableRange(range[0], range[1]);
  const std::string preset = PresetText(*this).ToStdString();
  std::array<double, 3> rgb;
  if (VolumeLookupColour(preset, 0, rgb)) {
    for (int i = 0; i < 1250; ++i) {
      VolumeLookupColour(preset, i, rgb);
      table->SetTableValue(i, rgb[0], rgb[1], rgb[2], 1.0);
    }
  }
  lookupTableMesh = table;
}

void MyFrame::UpdateMaskVolumeRendering()
{
  if (!volumeRendering || !view3D || volumeRenderer == nullptr || PresetText(*this) != "Mask" || !VolumeToggleDown(*this) ||
      !maskPresent || !connectorMask || !renderer[3])
    return;
  View3DState& s = *view3D;
  s.volumeFromMask = true;
  if (volumeRenderer->volume)
    renderer[3]->RemoveVolume(volumeRenderer->volume);
  std::array<double, 6> crop = cropBoxEdit;
  volumeRenderer->SetVolumeRenderingChar(renderer[3], connectorMask->GetOutput(), "Mask", currentLabel, cropBoxShown,
                                         crop.data(), ClipsVolumeAtObliqueCut(), obliquePlane, lookupTableMask);
  volumeProp = volumeRenderer->volume;
}

void MyFrame::ClearVolumeRendering()
{
  SetBackgroundFromPage(*this, true);
  if (volumeRenderer != nullptr && volumeRenderer->volume && renderer[3])
    renderer[3]->RemoveVolume(volumeRenderer->volume);
}

void MyFrame::ReleaseVolumeRenderingData()
{
  volumeRendering = false;
  if (volumeRenderer != nullptr) {
    if (volumeRenderer->volume && renderer[3])
      renderer[3]->RemoveVolume(volumeRenderer->volume);
    // The mappers would otherwise keep the last volume's data alive.
    if (volumeRenderer->smartMapper)
      volumeRenderer->smartMapper->RemoveAllInputs();
    if (volumeRenderer->gpuMapper)
      volumeRenderer->gpuMapper->RemoveAllInputs();
    volumeRenderer->volume = nullptr;
  }
  volumeProp = nullptr;
  if (!view3D)
    return;
  View3DState& s = *view3D;
  s.volumeConnector.reset();
  s.volumeImage = nullptr;
  s.volumeImage4D = nullptr;
  s.volumeFromMask = false;
  s.rgbaConnector.reset();
  s.rgbaVolume = nullptr;
  s.rgbaVolume4D = nullptr;
  s.volumeImageMadeOf.clear();
  s.rgbaVolumeMadeOf.clear();
}

void MyFrame::RemoveMaskAndActors()
{
  maskPresent = false;
  UpdateVolumeRenderingTypes();
}

// ---------------------------------------------------------------------------
// Handlers

namespace {

// The largest volume copies that stay while the volume rendering is off.
constexpr std::size_t kVolumeCopyKeptWhenOff = std::size_t(64) << 20;

template <typename TImage>
std::size_t BytesOf(const TImage* image)
{
  return image != nullptr && image->GetBufferPointer() != nullptr
             ? image->GetBufferedRegion().GetNumberOfPixels() * sizeof(typename TImage::PixelType)
             : 0;
}

std::size_t VolumeCopyBytes(const MyFrame::View3DState& s)
{
  return BytesOf(s.volumeImage.GetPointer()) + BytesOf(s.volumeImage4D.GetPointer()) +
         BytesOf(s.rgbaVolume.GetPointer()) + BytesOf(s.rgbaVolume4D.GetPointer());
}

}  // namespace

void MyFrame::OnSetVolumeRendering(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  BusyOperation working(*this);
  // A new volume ends the rotation and the time playback; slice playback and a
  // timed recording go on. A tick cannot step in while a command that yields
  // holds its busy operation.
  EndAnimation(*this, Animation::Rotation);
  EndAnimation(*this, Animation::TimePlayback);
  volumeRendering = false;
  if (!imageShown && !colorImage)
    return;
  if (VolumeToggleDown(*this)) {
    YieldBetweenSteps(true);
    ConvertForVolumeRendering();
    YieldBetweenSteps(true);
    ClearVolumeRendering();
    SetVolumeRendering(true);
    // The volume shown has been drawn; a second draw of it would hold the
    // window as long again on a software renderer.
    if (volumeRendering)
      return;
  } else {
    ClearVolumeRendering();
    volumeRendering = false;
    // A small copy stays for a quick switch back on (shown again while its
    // data are unchanged); a large one goes with the volume, to be made anew.
    if (view3D && VolumeCopyBytes(*view3D) > kVolumeCopyKeptWhenOff) {
      ReleaseVolumeRenderingData();
      GiveBackFreedMemory();
    }
  }
  Render();
}

void MyFrame::OnSetVolumeColor(wxCommandEvent& /*event*/)
{
  View3D();
  const bool shading = PresetWantsShading(PresetText(*this).ToStdString());
  volumeRenderer->shade = shading;
  if (viewPanel != nullptr && viewPanel->shadingCheck != nullptr)
    viewPanel->shadingCheck->SetValue(shading);
  if (VolumeToggleDown(*this) && (imageShown || colorImage)) {
    ClearVolumeRendering();
    ConvertForVolumeRendering();
    SetVolumeRendering(true);
  }
}

void MyFrame::OnSetOpacity(wxScrollEvent& /*event*/)
{
  if (viewPanel == nullptr || viewPanel->volumeOpacityBar == nullptr)
    return;
  View3D();
  const double opacity = OpacityOfScrollPosition(viewPanel->volumeOpacityBar->GetThumbPosition());
  volumeRenderer->opacity = static_cast<float>(opacity);
  WriteField(*this, &VolPanel::opacity, wxString::Format("%f", opacity));
  if (volumeRendering)
    ResetVolumeRendering();
}

void MyFrame::OnResetVolumeRendering(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  if (!imageShown && !colorImage)
    return;
  View3D();
  VolumeRendering* v = volumeRenderer;
  v->globalIlluminationReach = static_cast<float>(ReadField(*this, &VolPanel::illuminationReach));
  v->volumetricScatteringBlending = static_cast<float>(ReadField(*this, &VolPanel::scatteringBlending));
  v->scatteringAnisotropy = static_cast<float>(ReadField(*this, &VolPanel::scatteringAnisotropy));
  if (v->cinematicRendering && v->gpuMapper)
    v->ApplyScatteringToMapper(v->volumetricScatteringBlending, v->globalIlluminationReach);
  if (renderer[3] && viewPanel != nullptr && viewPanel->facingCheck != nullptr)
    renderer[3]->SetTwoSidedLighting(viewPanel->facingCheck->GetValue() ? 0 : 1);
  SetLights();
  if (VolumeToggleDown(*this) && volumeRendering) {
    BusyOperation working(*this);
    ResetVolumeRendering();
    YieldBetweenSteps(true);
  }
  Render();
}

void MyFrame::OnSetCinematicRendering(wxCommandEvent& /*event*/)
{
  View3D();
  volumeRenderer->cinematicRendering =
      viewPanel != nullptr && viewPanel->cinematicCheck != nullptr && viewPanel->cinematicCheck->GetValue();
  if (volumeRendering) {
    ClearVolumeRendering();
    SetVolumeRendering(false);
  }
}

void MyFrame::OnConvert(wxCommandEvent& /*event*/)
{
  ConvertForVolumeRendering();
}
