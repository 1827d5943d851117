// Main-window side of the tiling page: its "Load images" builds the mosaic
// from the page's table and shows it as the colour volume with a mask of ones.
#include "Vexalo.h"

#include "Identifiers.h"
#include "ImageConnector.h"
#include "TilingPanel.h"

#include <wx/menu.h>
#include <wx/utils.h>

#include <vtkRenderer.h>

#include <iostream>

void MyFrame::OnLoadHistologyImages2D(wxCommandEvent& /*event*/)
{
  // Asked before the mask goes, so that a No keeps it.
  const OpenAgreement agreement(*this);
  if (!agreement)
    return;
  wxBusyCursor busy;
  Print("", "", "OnLoadHistologyImages2D", -1);
  RemoveMaskAndActors();
  LoadHistologyImages2D();
}

void MyFrame::LoadHistologyImages2D()
{
  if (tilingPanel == nullptr)
    return;
  const OpenAgreement agreement(*this);
  if (!agreement)
    return;
  wxBusyCursor busy;
  // The mosaic is made beside the current image set, which is replaced only
  // once there is a mosaic to show.
  RGBImageType::Pointer mosaic = RGBImageType::New();
  MaskType::Pointer ones = MaskType::New();
  if (tilingPanel->LoadHistologyImages2D(mosaic, ones) != 0) {
    Print("", "", "No mosaic was made; the images shown are kept", -1);
    return;
  }
  int range[2] = {0, static_cast<int>(mosaic->GetLargestPossibleRegion().GetSize(2)) - 1};
  tilingPanel->BlendTiles(mosaic, ones, range, false);

  auto colourConnector = std::make_unique<ImageConnector<RGBImageType>>();
  try {
    colourConnector->SetInput(mosaic);
    colourConnector->Update();
  } catch (const itk::ExceptionObject& e) {
    std::cerr << "Error: " << e.GetDescription() << std::endl;
    return;
  }
  if (!ReleaseImageSet())
    return;
  colorImage = true;
  imageRGB = mosaic;
  mask = ones;
  connectorRGB = std::move(colourConnector);
  {
    OpenImageRGB(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropMask | Rebuild::DropSurfaces);
  }
  connectorMask.reset();
  PointMaskConnectorAtMask();
  OpenImageMask();
  for (auto& view : renderer)
    if (view)
      view->ResetCameraClippingRange();
  if (fileMenu != nullptr)
    fileMenu->Enable(ID_SAVE_VOLUME, true);
  // The mosaic is no section stack: the histology page's section commands,
  // which the tiling page's buttons share, must not take it for one.
  histologyLoaded = false;
  Render();
}
