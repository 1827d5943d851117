#pragma once
// The Info page of the main window: what the shown image and the current
// mesh are like. It keeps nothing of the data; the main window calls
// UpdateInfo after every change of the image, its geometry or the mesh.

#include "Orientation.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <vtkType.h>
#include <vtkWeakPointer.h>

#include <wx/panel.h>

#include <array>

class vtkPolyData;
class wxMouseEvent;
class wxScrolledWindow;
class wxStaticBoxSizer;
class wxTextCtrl;

class InfoPanel : public wxPanel {
public:
  explicit InfoPanel(wxWindow* parent);
  ~InfoPanel() override;

  // Replaces both texts. `colour` selects the colour volume instead of the
  // grey one; the mesh, the 4D images and the unselected volume may be null.
  // The 2D image takes no part in the texts. `grid` is the grid of the file
  // the volume was read from (see GreyImageInfoText), `volumeRange` the grey
  // volume's range when the caller has it already.
  void UpdateInfo(itk::Image<float, 2>* image2D, itk::Image<float, 3>* volume, vtkPolyData* mesh,
                  itk::Image<itk::RGBPixel<unsigned char>, 3>* volumeRGB, bool colour,
                  itk::Image<float, 4>* series, itk::Image<itk::RGBPixel<unsigned char>, 4>* seriesRGB,
                  const SourceGrid& grid = SourceGrid(), const std::array<float, 2>* volumeRange = nullptr);

  // Replaces the mesh text alone: a mesh command changes nothing of the image.
  void UpdateMeshInfo(vtkPolyData* mesh);

  // Pointer entered the scroll area: it takes the focus (so the wheel scrolls
  // the page) unless the user is typing in a text or spin field.
  void OnMouseEnter(wxMouseEvent& event);

  wxScrolledWindow* controlArea = nullptr;
  wxTextCtrl* imageText = nullptr;
  wxTextCtrl* meshText = nullptr;
  wxStaticBoxSizer* imageBox = nullptr;
  wxStaticBoxSizer* meshBox = nullptr;

private:
  // The vertex count of the mesh last described, as of its modification
  // time: the page is refreshed after every image step, and counting the
  // vertices of a large mesh again each time would take a second.
  vtkWeakPointer<vtkPolyData> countedMesh;
  vtkMTimeType countedTime = 0;
  vtkIdType countedVertices = 0;
};
