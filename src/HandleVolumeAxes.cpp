// The volume commands of the Process page and the registration tool that
// rearrange voxels: "Flip" (mirror along one axis), "Rearrange" (permute the
// axes), the X-Y swap of the colour volume and the grey-value replacement.

#include "Vexalo.h"

#include "Identifiers.h"
#include "InfoPanel.h"
#include "MyClasses.h"
#include "PageControls.h"
#include "Messages.h"
#include "QCTPanel.h"
#include "SecondImageRegistration.h"
#include "SettingsValues.h"
#include "ViewPanel.h"

#include <wx/textctrl.h>
#include <wx/tglbtn.h>

namespace {

std::array<bool, 3> FlipAxesOfText(const wxString& text)
{
  return {{text == "X-axis", text == "Y-axis", text == "Z-axis"}};
}

template <typename TConnector, typename TImage>
void FeedConnector(std::unique_ptr<TConnector>& connector, TImage* image)
{
  connector = std::make_unique<TConnector>();
  connector->SetInput(image);
  connector->Update();
}

// The grey copy that the tools read beside a colour volume lies on its grid
// and must follow every rearrangement of its voxels.
bool GreyCopyOfColour(const MyFrame::ImageType* grey, const MyFrame::RGBImageType* colour)
{
  return grey->GetLargestPossibleRegion() == colour->GetLargestPossibleRegion() &&
         grey->GetBufferedRegion() == grey->GetLargestPossibleRegion();
}

// Mirrored or rearranged voxels no longer lie on the grid the file gave
// them, even where size, spacing and origin stay the same: the volume counts
// from now on as made in the program, so that neither the read-out, the Info
// page, a save nor the Register page's log names the file's grid for it.
// A tilted file's record stays: the shown volume was straightened, and only
// the record puts a save back where the patient lies; the read-out and the
// log then name the file's grid for the changed voxels, as a save of them
// would hold them.
void ForgetFileGrids(MyFrame& f, bool series)
{
  if (!TiltedGrid(f.sourceGrid))
    f.sourceGrid = SourceGrid();
  if (series && !TiltedGrid(f.seriesSourceGrid))
    f.seriesSourceGrid = SourceGrid();
}

}  // namespace

void MyFrame::OnMirror(wxCommandEvent& /*event*/)
{
  if (!imageShown && !colorImage)
    return;
  wxBusyCursor busy;
  StopRotateAndScroll();
  Print("", "", "Flipping the volume in the specified direction...", -1);
  const wxString axisText = processPanel != nullptr && processPanel->flipAxisCombo != nullptr
                                ? processPanel->flipAxisCombo->GetValue()
                                : wxString("X-axis");
  const std::array<bool, 3> flip = FlipAxesOfText(axisText);
  const bool hasRGB = imageRGB && imageRGB->GetBufferPointer() != nullptr;
  const bool hasGrey = image && image->GetBufferPointer() != nullptr;
  if (hasRGB && colorImage) {
    const bool greyCopy = hasGrey && GreyCopyOfColour(image, imageRGB);
    SaveForUndo(greyCopy, true, true, false, false);
    const auto origin = imageRGB->GetOrigin();
    imageRGB = secondimage::Mirrored<RGBImageType>(imageRGB, flip, origin);
    const ImageType::Pointer grey = greyCopy ? secondimage::Mirrored<ImageType>(image, flip, origin) : nullptr;
    FeedConnector(connectorRGB, imageRGB.GetPointer());
    if (maskPresent && mask) {
      mask = secondimage::Mirrored<MaskType>(mask, flip, origin);
      PointMaskConnectorAtMask();
      OpenImageMask();
    }
    {
      OpenImageRGB(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropSurfaces);
    }
    // Showing the colour volume empties the grey side; the copy comes back mirrored.
    if (grey)
      image = grey;
  } else if (hasGrey) {
    SaveForUndo(true, false, true, false, false);
    const auto origin = image->GetOrigin();
    image = secondimage::Mirrored<ImageType>(image, flip, origin);
    FeedConnector(connector, image.GetPointer());
    if (maskPresent && mask) {
      mask = secondimage::Mirrored<MaskType>(mask, flip, origin);
      PointMaskConnectorAtMask();
    }
    {
      OpenImage(Rebuild::NewViews | Rebuild::DropSurfaces);
    }
    if (maskPresent && mask)
      OpenImageMask();
  }
  if ((hasRGB && colorImage) || hasGrey)
    ForgetFileGrids(*this, true);
  itk::Point<double, 3> origin;
  origin.Fill(0);
  if (image4D) {
    const itk::ImageBase<3>* reference = image.GetPointer();
    origin = reference != nullptr ? reference->GetOrigin() : origin;
    image4D = secondimage::MirroredSeries<float>(image4D, flip, origin);
  }
  if (imageRGB4D) {
    origin = imageRGB ? imageRGB->GetOrigin() : origin;
    imageRGB4D = secondimage::MirroredSeries<RGBPixelType>(imageRGB4D, flip, origin);
  }
  if (mask4D && maskPresent) {
    origin = mask ? mask->GetOrigin() : origin;
    mask4D = secondimage::MirroredSeries<unsigned char>(mask4D, flip, origin);
  }
  if (infoPanel != nullptr)
    infoPanel->UpdateInfo(nullptr, image, shapePresent ? shape.GetPointer() : nullptr, imageRGB, colorImage, image4D,
                          imageRGB4D, sourceGrid);
  Render();
  Print("", "", "Done", -1);
}

void MyFrame::OnReformat(wxCommandEvent& /*event*/)
{
  auto redirect = RedirectOutputTo(outputPane);
  if (!imageShown && !colorImage)
    return;
  Print("", "", "Rearranging the volume to the specified axis...", -1);
  wxBusyCursor busy;
  StopRotateAndScroll();
  std::array<unsigned, 3> order{{0, 2, 1}};
  if (processPanel != nullptr && processPanel->axisOrderCombo != nullptr)
    secondimage::AxisOrderOfText(std::string(processPanel->axisOrderCombo->GetValue().mb_str()), order);
  const bool hasRGB = imageRGB && imageRGB->GetBufferPointer() != nullptr;
  const bool hasGrey = image && image->GetBufferPointer() != nullptr;
  if (hasRGB && colorImage) {
    const bool greyCopy = hasGrey && GreyCopyOfColour(image, imageRGB);
    SaveForUndo(greyCopy, true, true, false, false);
    imageRGB = secondimage::Permuted<RGBImageType>(imageRGB, order);
    const ImageType::Pointer grey = greyCopy ? secondimage::Permuted<ImageType>(image, order) : nullptr;
    FeedConnector(connectorRGB, imageRGB.GetPointer());
    if (maskPresent && mask) {
      mask = secondimage::Permuted<MaskType>(mask, order);
      PointMaskConnectorAtMask();
    }
    {
      OpenImageRGB(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropSurfaces);
    }
    // Showing the colour volume empties the grey side; the copy comes back rearranged.
    if (grey)
      image = grey;
    if (maskPresent && mask)
      OpenImageMask();
  } else if (hasGrey) {
    SaveForUndo(true, false, true, false, false);
    image = secondimage::Permuted<ImageType>(image, order);
    FeedConnector(connector, image.GetPointer());
    if (maskPresent && mask) {
      mask = secondimage::Permuted<MaskType>(mask, order);
      PointMaskConnectorAtMask();
    }
    {
      OpenImage(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropSurfaces);
    }
    if (maskPresent && mask)
      OpenImageMask();
  }
  if ((hasRGB && colorImage) || hasGrey)
    ForgetFileGrids(*this, true);
  if (image4D)
    image4D = secondimage::PermutedSeries<float>(image4D, order);
  if (imageRGB4D)
    imageRGB4D = secondimage::PermutedSeries<RGBPixelType>(imageRGB4D, order);
  if (mask4D && maskPresent)
    mask4D = secondimage::PermutedSeries<unsigned char>(mask4D, order);
  if (infoPanel != nullptr)
    infoPanel->UpdateInfo(nullptr, image, shapePresent ? shape.GetPointer() : nullptr, imageRGB, colorImage, image4D,
                          imageRGB4D, sourceGrid);
  Render();
  Print("", "", "Done", -1);
}

void MyFrame::OnRotateVolume(wxCommandEvent& /*event*/)
{
  if (!imageShown && !colorImage) {
    if (processPanel != nullptr)
      if (auto* toggle = dynamic_cast<wxToggleButton*>(processPanel->FindWindow(ID_SET_BOX)))
        toggle->SetValue(false);
    if (viewPanel != nullptr)
      if (auto* toggle = dynamic_cast<wxToggleButton*>(viewPanel->FindWindow(ID_SET_BOX)))
        toggle->SetValue(false);
    return;
  }
  wxBusyCursor busy;
  if (imageRGB && imageRGB->GetBufferPointer() != nullptr) {
    // The swap keeps the mask: it is swapped alongside, and one undo step brings both back.
    SaveForUndo(false, true, true, false, false);
    imageRGB = secondimage::SwappedXY(imageRGB);
    FeedConnector(connectorRGB, imageRGB.GetPointer());
    const bool keepMask = maskPresent && mask && mask->GetBufferPointer() != nullptr;
    if (keepMask) {
      mask = secondimage::Permuted<MaskType>(mask, {{1, 0, 2}});
      MaskType::PointType origin = imageRGB->GetOrigin();
      mask->SetOrigin(origin);
      PointMaskConnectorAtMask();
    }
    image = secondimage::GreyFromColour(imageRGB);
    FeedConnector(connector, image.GetPointer());
    OpenImageRGB(Rebuild::NewViews | Rebuild::NewScrollBars | (keepMask ? Rebuild::Keep : Rebuild::DropMask) |
                 Rebuild::DropSurfaces);
    if (keepMask)
      OpenImageMask();
    ForgetFileGrids(*this, false);
  }
  FitAll();
  if (infoPanel != nullptr)
    infoPanel->UpdateInfo(nullptr, image, shapePresent ? shape.GetPointer() : nullptr, imageRGB, colorImage, image4D,
                          imageRGB4D, sourceGrid);
}

void MyFrame::OnReplacePixel(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  if (!image || image->GetBufferPointer() == nullptr || processPanel == nullptr)
    return;
  if (replaceFromText == nullptr) {
    replaceFromText = new wxTextCtrl(processPanel, wxID_ANY, "0");
    replaceFromText->Hide();
    replaceToText = new wxTextCtrl(processPanel, wxID_ANY, "0");
    replaceToText->Hide();
  }
  const float from = static_cast<float>(SettingDecimal(replaceFromText->GetValue()));
  const float to = static_cast<float>(SettingDecimal(replaceToText->GetValue()));
  SaveForUndo(true, false, false, false, false);
  secondimage::ReplaceValue(image, from, to);
  FeedConnector(connector, image.GetPointer());
  // The grid is unchanged, so the mask stays.
  {
    OpenImage(Rebuild::NewScrollBars | Rebuild::DropSurfaces | Rebuild::NewGreyWindow);
    if (maskPresent && mask)
      OpenImageMask();
  }
  Render();
}
