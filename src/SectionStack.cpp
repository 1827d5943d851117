// Section-stack operations of the histology page: colour conversions, the
// table's transform cells and the composition of pair registrations.

#include "HistologyPanel.h"

#include "SectionStackOps.h"

#include "ColourHSL.h"
#include "ColourNormalisation.h"
#include "ColourSpaces.h"
#include "IOFactories.h"
#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "PairTransforms.h"
#include "SectionExport.h"
#include "SectionTableRows.h"

#include <itkTransformFileReader.h>

#include <wx/app.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <iostream>
#include <memory>

void HistologyPanel::RGB2HSL(float r, float g, float b, float& h, float& s, float& l)
{
  ::RGB2HSL(r, g, b, h, s, l);
}

void HistologyPanel::HSL2RGB(float h, float s, float l, float& r, float& g, float& b)
{
  ::HSL2RGB(h, s, l, r, g, b);
}

void HistologyPanel::RGBtoHSV2(float& r, float& g, float& b, float& h, float& s, float& v)
{
  ::RGBtoHSV2(r, g, b, h, s, v);
}

void HistologyPanel::HSVtoRGB2(float& r, float& g, float& b, float& h, float& s, float& v)
{
  ::HSVtoRGB2(r, g, b, h, s, v);
}

float HistologyPanel::GetLightness(const itk::RGBPixel<unsigned char>* pixel)
{
  return LightnessOfBytes((*pixel)[0], (*pixel)[1], (*pixel)[2]);
}

void HistologyPanel::SetTransformation(int row)
{
  if (row < 0 || row >= static_cast<int>(sectionTransforms.size()) || row >= sectionGrid->GetNumberRows() ||
      !sectionTransforms[row])
    return;
  WriteTransformCells(sectionGrid, row, *sectionTransforms[row]);
}

void HistologyPanel::SetAllTransformations()
{
  for (int row = 0; row < sectionCount; ++row)
    SetTransformation(row);
}

void HistologyPanel::ClearAllTransforms()
{
  {
    std::unique_ptr<wxStreamToRichTextRedirector> redirect;
    if (logTarget != nullptr)
      redirect = std::make_unique<wxStreamToRichTextRedirector>(logTarget, std::cout);
    std::cout << sectionCount << std::endl;
  }
  ClearTransformCells(sectionGrid);
}

bool HistologyPanel::GetTransform(TransformType::Pointer target, int i, int j)
{
  const std::string path = PairTransformPath(std::string(workFolderText->GetValue().mb_str()), i, j);
  std::cout << "reading " << path << std::endl;
  RegisterImageAndTransformIOFactories();
  auto reader = itk::TransformFileReaderTemplate<double>::New();
  reader->SetFileName(path);
  try {
    reader->Update();
  } catch (const itk::ExceptionObject& e) {
    std::cout << "Error while reading the transform file" << std::endl << e.GetDescription() << std::endl
              << "[FAILED]" << std::endl;
    return false;
  }
  const auto* list = reader->GetTransformList();
  if (list == nullptr || list->empty()) {
    std::cout << "Error while reading the transform file" << std::endl << "no transform in the file" << std::endl
              << "[FAILED]" << std::endl;
    return false;
  }
  const auto* euler = dynamic_cast<const TransformType*>(list->front().GetPointer());
  if (euler == nullptr || std::string(list->front()->GetNameOfClass()) != "Euler2DTransform") {
    std::cout << "Error while reading the transform file" << std::endl << "not an Euler2DTransform" << std::endl
              << "[FAILED]" << std::endl;
    return false;
  }
  target->SetCenter(euler->GetCenter());
  target->SetParameters(euler->GetParameters());
  return true;
}

int HistologyPanel::CalcTransformsAll(RGBVolumeType* colour, int levels)
{
  std::cout << "CalcTransformsAll" << std::endl;
  if (colour == nullptr)
    return 0;
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  const auto origin = colour->GetOrigin();
  const auto spacing = colour->GetSpacing();
  const int n = static_cast<int>(size[2]);
  TransformType::InputPointType centre;
  for (int a = 0; a < 2; ++a)
    centre[a] = origin[a] + spacing[a] * static_cast<double>(size[a] / 2);
  // Only the entries with a slice take part; the list covers every row.
  std::vector<TransformType::Pointer> stack(sectionTransforms.begin(),
                                            sectionTransforms.begin() +
                                                std::min<std::size_t>(n, sectionTransforms.size()));
  auto progress = [this](int z, int count) {
    if (statusBar != nullptr)
      statusBar->SetGaugeValue(static_cast<int>(100.0f * static_cast<float>(z - 1) / static_cast<float>(count)));
    wxSafeYield(nullptr, true);
  };
  auto read = [this](TransformType* target, int i, int j) { return GetTransform(target, i, j); };
  const int missing = ComposeSectionTransforms(stack, levels, centre, read, std::cout, progress);
  for (std::size_t k = 1; k < stack.size(); ++k)
    sectionTransforms[k] = stack[k];
  if (statusBar != nullptr)
    statusBar->SetGaugeValue(0);
  return missing;
}

bool HistologyPanel::WriteSlicesRGB(wxString folder, RGBVolumeType* colour, itk::Image<unsigned char, 3>* mask)
{
  std::unique_ptr<wxStreamToRichTextRedirector> redirect;
  if (logTarget != nullptr)
    redirect = std::make_unique<wxStreamToRichTextRedirector>(logTarget, std::cout);
  std::cout << "WriteSlicesRGB" << std::endl;
  wxSafeYield(nullptr, true);
  return WriteSectionFiles(std::string(folder.mb_str()), colour, mask, sectionTransforms, std::cout);
}

void HistologyPanel::GetCumulativeHistogram(RGBVolumeType* colour, double* histogram, int slice, int channel)
{
  // Any channel number past green reads blue, as the equalisation remaps it.
  SliceCumulativeHistogram(colour, slice, stackops::ChannelOf(channel), histogram);
}

void HistologyPanel::NormalizeColorsSlice(RGBVolumeType* colour, int slice)
{
  NormaliseSlice(colour, slice, referenceHistograms);
}

bool HistologyPanel::NormalizeColors(RGBVolumeType* colour, int referenceSlice)
{
  const auto redirect = RedirectOutputTo(logTarget);
  return NormaliseStack(colour, referenceSlice, referenceHistograms, [this](int percent) {
    if (statusBar != nullptr)
      statusBar->SetGaugeValue(percent);
  }, std::cout);
}
