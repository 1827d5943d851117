// Compare views of the second image: the second image resampled onto the grey
// volume's grid, a checkerboard of both, their difference and their merge.
// The one unit that instantiates the matching and checkerboard filters; the
// resampling is the registration's own (ResampleOnto). Every pass over whole
// volumes runs beside the window under a progress window: its Cancel leaves
// the images, their flags and the pages as they were.

#include "CancelProgress.h"
#include "DisplayHelpers.h"
#include "FilterAbort.h"
#include "GuiUtils.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "RegisterPanel.h"
#include "SecondImageRegistration.h"
#include "Settings.h"
#include "SettingsValues.h"
#include "SystemMemory.h"
#include "UndoStack.h"

#include <itkCheckerBoardImageFilter.h>
#include <itkHistogramMatchingImageFilter.h>
#include <itkImageDuplicator.h>

#include <wx/notebook.h>
#include <wx/radiobut.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using ImageType = MyFrame::ImageType;

ImageType::Pointer Duplicate(const ImageType* source)
{
  auto duplicator = itk::ImageDuplicator<ImageType>::New();
  duplicator->SetInputImage(source);
  duplicator->Update();
  return duplicator->GetOutput();
}

bool Selected(const wxRadioButton* button)
{
  return button != nullptr && button->GetValue();
}

// Runs `work`, a pass over whole volumes that touches no window and changes
// none of the frame's images, beside the window under a progress window
// titled `title`. False when Cancel stopped it, or was pressed while it ran:
// the caller then keeps nothing of what it made.
bool CompareBesideWindow(MyFrame& f, const wxString& title, const wxString& message, const std::function<void()>& work)
{
  const MyFrame::BusyOperation working(f);
  CancelProgress window(&f, title, message, 100);
  if (window.RunBeside(work))
    return true;
  f.Print("", " ", title + " cancelled; the images are as they were", -1);
  return false;
}

}  // namespace

void MyFrame::ShowCompareImage(ImageType* shown)
{
  if (shown == nullptr)
    return;
  connector = std::make_unique<ImageConnector<ImageType>>();
  connector->SetInput(shown);
  connector->Update();
  {
    // A compare image lies on the main grid: the views and ranges stay.
    OpenImage(Rebuild::HideMask | Rebuild::DropSurfaces);
  }
  Render();
}

bool MyFrame::ResampleSecond()
{
  if (!image || !imageSecond)
    return false;
  wxBusyCursor busy;
  StopRotateAndScroll();
  // The new resampled image is made beside the last one, which stays until it is made.
  const std::string noRoom =
      secondimage::NoRoomToResampleText(BufferBytes(image.GetPointer()), AvailableMemoryBytes());
  if (!noRoom.empty()) {
    ShowErrorBox("Resample", wxString::FromUTF8(noRoom));
    return false;
  }
  const secondimage::Transform::Pointer identity = secondimage::Transform::New();
  const secondimage::Transform* transform = registerPanel != nullptr && registerPanel->registrationTransform
                                                ? registerPanel->registrationTransform.GetPointer()
                                                : identity.GetPointer();
  ImageType::Pointer resampled;
  const bool made = CompareBesideWindow(*this, "Resample", "Resampling the second image onto the main image...", [&] {
    resampled =
        imageSecond.Visit([&](const auto* scan) { return secondimage::ResampleOnto(scan, image, transform, 0.0f); });
  });
  if (!made)
    return false;
  checkerBoardReady = differenceReady = mergedReady = false;
  imageResampled = resampled;
  ShowResampledPage();
  return true;
}

namespace {

// The compare image that the Register page's radio button `id` names, made
// first when it is not ready; null when it cannot be made. Any other id
// names the resampled image.
ImageType* CompareImageOf(MyFrame& f, int id)
{
  // `ready` is the flag that `make` sets once it has made `made`.
  auto derived = [&f](const bool& ready, void (MyFrame::*make)(), const ImageType::Pointer& made) -> ImageType* {
    if (!ready)
      (f.*make)();
    return ready ? made.GetPointer() : nullptr;
  };
  switch (id) {
    case ID_SET_CHECKERBOARD: return derived(f.checkerBoardReady, &MyFrame::SetCheckerBoard, f.imageCheckerBoard);
    case ID_SET_DIFFERENCE: return derived(f.differenceReady, &MyFrame::SetDifference, f.imageDifference);
    case ID_SET_MERGED: return derived(f.mergedReady, &MyFrame::SetMerged, f.imageMerged);
    default: return f.imageResampled;
  }
}

}  // namespace

MyFrame::ImageType* MyFrame::ChosenCompareImage()
{
  if (registerPanel == nullptr)
    return imageResampled;
  for (const wxRadioButton* radio :
       {registerPanel->checkerBoardRadio, registerPanel->differenceRadio, registerPanel->mergedRadio})
    if (Selected(radio))
      return CompareImageOf(*this, radio->GetId());
  return imageResampled;
}

// The four radio buttons of the compare image: the one the event names is
// shown, made first when needed, while the "Resampled" page is.
void MyFrame::OnSetCompareImage(wxCommandEvent& event)
{
  if (!ResampledPageShown())
    return;
  if (event.GetId() == ID_SET_CHECKERBOARD)
    Print("Setting checkerBoard", "", "", -1);
  wxBusyCursor busy;
  ImageType* chosen = CompareImageOf(*this, event.GetId());
  if (chosen != nullptr) {
    ShowCompareImage(chosen);
    return;
  }
  // Not made (cancelled): the choice goes back to the image the views still show.
  if (registerPanel == nullptr || !connector)
    return;
  const ImageType* shown = connector->GetInput();
  wxRadioButton* radio = shown != nullptr && shown == imageCheckerBoard.GetPointer() ? registerPanel->checkerBoardRadio
                         : shown != nullptr && shown == imageDifference.GetPointer() ? registerPanel->differenceRadio
                         : shown != nullptr && shown == imageMerged.GetPointer()     ? registerPanel->mergedRadio
                                                                                      : registerPanel->resampledRadio;
  if (radio != nullptr)
    radio->SetValue(true);
}

void MyFrame::ShowResampledPage()
{
  if (imageNotebook == nullptr)
    return;
  if (PageIndexOf(imageNotebook, "Resampled") == wxNOT_FOUND)
    imageNotebook->AddPage(new wxPanel(imageNotebook), "Resampled", false);
  if (!ResampledPageShown()) {
    // The page change shows the chosen image.
    imageNotebook->SetSelection(PageIndexOf(imageNotebook, "Resampled"));
    DrawLandmarks();
    return;
  }
  ShowCompareImage(ChosenCompareImage());
}

void MyFrame::DropResampledPage()
{
  imageResampled = imageCheckerBoard = imageDifference = imageMerged = nullptr;
  checkerBoardReady = differenceReady = mergedReady = false;
  if (imageNotebook == nullptr)
    return;
  const int page = PageIndexOf(imageNotebook, "Resampled");
  if (page == wxNOT_FOUND)
    return;
  if (ResampledPageShown()) {
    // The page change points the views at the image of the page chosen.
    const int other = PageIndexOf(imageNotebook, imageSecond ? "Secondary" : "Main");
    imageNotebook->SetSelection(other != wxNOT_FOUND ? other : 0);
  }
  imageNotebook->DeletePage(static_cast<size_t>(page));
}

void MyFrame::SetCheckerBoard()
{
  // The resampled image is usable only while it lies on the grey volume's grid.
  if (!SameVoxelGrid(image, imageResampled)) {
    // On the "Resampled" page the resampling also computes the image chosen there.
    if (!ResampleSecond() || checkerBoardReady)
      return;
  }
  if (!SameVoxelGrid(image, imageResampled))
    return;
  // "Spacing of checkerbox (mm):", 10 without the settings window.
  double checker = 10.0;
  if (settings != nullptr && settings->regPanel != nullptr && settings->regPanel->checkerSpacing != nullptr)
    checker = static_cast<double>(SettingWhole(settings->regPanel->checkerSpacing->GetValue()));
  itk::CheckerBoardImageFilter<ImageType>::PatternArrayType pattern;
  for (unsigned d = 0; d < 3; ++d) {
    const unsigned voxels = static_cast<unsigned>(image->GetLargestPossibleRegion().GetSize(d));
    const double extent = voxels * image->GetSpacing()[d];
    // The filter needs at least one checker per axis, and at least one voxel
    // per checker: it divides by the voxels per checker, which a checker
    // narrower than a voxel would make 0.
    const double count = checker > 0 ? std::floor(extent / checker) : 1.0;
    pattern[d] = static_cast<unsigned>(std::clamp(count, 1.0, static_cast<double>(std::max(1u, voxels))));
  }
  ImageType::Pointer made;
  const bool done = CompareBesideWindow(*this, "Checkerboard", "Making the checkerboard...", [&] {
    auto match = itk::HistogramMatchingImageFilter<ImageType, ImageType, float>::New();
    match->SetSourceImage(image);
    match->SetReferenceImage(imageResampled);
    match->SetNumberOfHistogramLevels(1024);
    match->SetNumberOfMatchPoints(7);
    match->ThresholdAtMeanIntensityOn();
    filterabort::Watch(match);
    {
      const filterabort::Part matching(0.0, 0.6);
      match->Update();
    }
    auto board = itk::CheckerBoardImageFilter<ImageType>::New();
    board->SetInput1(imageResampled);
    board->SetInput2(match->GetOutput());
    board->SetCheckerPattern(pattern);
    filterabort::Watch(board);
    const filterabort::Part boarding(0.6, 1.0);
    board->Update();
    made = board->GetOutput();
    made->DisconnectPipeline();
  });
  if (!done)
    return;
  imageCheckerBoard = made;
  checkerBoardReady = true;
}

void MyFrame::SetDifference()
{
  // The resampled image is usable only while it lies on the grey volume's grid.
  if (!SameVoxelGrid(image, imageResampled)) {
    // On the "Resampled" page the resampling also computes the image chosen there.
    if (!ResampleSecond() || differenceReady)
      return;
  }
  if (!SameVoxelGrid(image, imageResampled))
    return;
  ImageType::Pointer made;
  bool subtracted = false;
  if (!CompareBesideWindow(*this, "Difference", "Subtracting the resampled image from the main image...", [&] {
        made = Duplicate(image);
        subtracted = secondimage::SubtractVoxels(image, imageResampled, made);
      }))
    return;
  imageDifference = made;
  differenceReady = subtracted;
}

void MyFrame::SetMerged()
{
  // The resampled image is usable only while it lies on the grey volume's grid.
  if (!SameVoxelGrid(image, imageResampled)) {
    // On the "Resampled" page the resampling also computes the image chosen there.
    if (!ResampleSecond() || mergedReady)
      return;
  }
  if (!SameVoxelGrid(image, imageResampled))
    return;
  ImageType::Pointer made;
  if (!CompareBesideWindow(*this, "Merge", "Merging the resampled image into the main image...", [&] {
        made = Duplicate(image);
        const size_t voxels = image->GetLargestPossibleRegion().GetNumberOfPixels();
        const float* second = imageResampled->GetBufferPointer();
        float* out = made->GetBufferPointer();
        for (size_t i = 0; i < voxels; ++i)
          if (out[i] == 0.0f)
            out[i] = second[i];
      }))
    return;
  imageMerged = made;
  mergedReady = true;
}

void MyFrame::SetMain()
{
  ImageType* source = ChosenCompareImage();
  // Without a compare image the second image and its tabs stay as they are.
  if (source == nullptr)
    return;
  ImageType::Pointer copy;
  if (!CompareBesideWindow(*this, "Set as main", "Copying the image shown into the main image...",
                           [&] { copy = Duplicate(source); }))
    return;
  if (imageNotebook != nullptr) {
    for (const char* title : {"Resampled", "Secondary"}) {
      const int page = PageIndexOf(imageNotebook, title);
      if (page != wxNOT_FOUND)
        imageNotebook->RemovePage(page);
    }
  }
  image = copy;
  connector = std::make_unique<ImageConnector<ImageType>>();
  connector->SetInput(image);
  connector->Update();
  OpenImage(Rebuild::NewViews | Rebuild::DropMask | Rebuild::DropSurfaces | Rebuild::NewGreyWindow);
  Render();
}
