/*
 * Builds a scrolling page with two read-only text fields, one for the shown image and one for the
 * mesh, and fills them on request. UpdateInfo rewrites both and ends by calling UpdateMeshInfo,
 * which can also run alone when only the mesh changes. Slow passes over voxels or points go
 * through ResultBesideWindow, and the last vertex count is kept so that an unchanged mesh is not
 * counted again.
 */
#include "InfoPanel.h"

#include "AccessibleNames.h"
#include "ImageInfoText.h"
#include "PageFocus.h"
#include "WindowYield.h"

#include <vtkPolyData.h>

#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

InfoPanel::InfoPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE)
{
  auto* pageSizer = new wxBoxSizer(wxVERTICAL);
  controlArea = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxHSCROLL | wxVSCROLL | wxBORDER_SIMPLE);
  pageSizer->Add(controlArea, 1, wxEXPAND);
  SetSizerAndFit(pageSizer);

  // A horizontal step of 0 turns sideways scrolling off; vertically the page moves in steps of 10
  // pixels.
  controlArea->SetScrollRate(0, 10);
  controlArea->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);

  // The fields have no vertical scroll bar of their own, leaving the scrolling to the page around
  // them.
  const long textStyle = wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxTE_NO_VSCROLL;
  imageText = new wxTextCtrl(controlArea, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(220, 220),
                             textStyle | wxBORDER_SIMPLE);
  meshText = new wxTextCtrl(controlArea, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(220, 110),
                            textStyle | wxBORDER_SUNKEN);
  SetAccessibleName(imageText, "Image information");
  SetAccessibleName(meshText, "Mesh information");
  imageText->SetBackgroundColour(controlArea->GetBackgroundColour());
  meshText->SetBackgroundColour(controlArea->GetBackgroundColour());

  imageBox = new wxStaticBoxSizer(new wxStaticBox(controlArea, wxID_ANY, "Image/Volume/Video"), wxVERTICAL);
  imageBox->AddSpacer(3);
  imageBox->Add(imageText, 1, wxLEFT | wxRIGHT, 5);
  imageBox->AddSpacer(5);
  meshBox = new wxStaticBoxSizer(new wxStaticBox(controlArea, wxID_ANY, "Shape/Mesh"), wxVERTICAL);
  meshBox->AddSpacer(3);
  meshBox->Add(meshText, 0, wxLEFT, 5);
  meshBox->AddSpacer(5);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->AddSpacer(10);
  column->Add(imageBox, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  column->AddSpacer(5);
  column->Add(meshBox, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  auto* areaSizer = new wxBoxSizer(wxHORIZONTAL);
  areaSizer->Add(column, 1);
  controlArea->SetSizerAndFit(areaSizer);
  controlArea->SetAutoLayout(true);
  controlArea->FitInside();

  controlArea->Bind(wxEVT_ENTER_WINDOW, &InfoPanel::OnMouseEnter, this);
  // Consumed, not skipped: the scrolled window would otherwise scroll to a child that takes the focus.
  controlArea->Bind(wxEVT_CHILD_FOCUS, [](wxChildFocusEvent&) {});
}

InfoPanel::~InfoPanel() = default;

void InfoPanel::UpdateInfo(itk::Image<float, 2>* /*image2D*/, itk::Image<float, 3>* volume, vtkPolyData* mesh,
                           itk::Image<itk::RGBPixel<unsigned char>, 3>* volumeRGB, bool colour,
                           itk::Image<float, 4>* series, itk::Image<itk::RGBPixel<unsigned char>, 4>* seriesRGB,
                           const SourceGrid& grid, const std::array<float, 2>* volumeRange)
{
  // The text below is appended, so the old one has to go first.
  imageText->Clear();

  if (colour) {
    // The caret stays where appending leaves it.
    imageText->AppendText(wxString::FromUTF8(ColourImageInfoText(volumeRGB, seriesRGB, grid)));
  } else {
    // The range line reads every voxel, which takes a while on a large volume.
    const std::string text = volumeRange != nullptr && series == nullptr
                                 ? GreyImageInfoText(volume, series, grid, volumeRange)
                                 : ResultBesideWindow([&] { return GreyImageInfoText(volume, series, grid); });
    imageText->AppendText(wxString::FromUTF8(text));
    // Appending leaves the caret at the end; moving it to the start shows the first lines.
    imageText->SetSelection(0, 0);
  }

  UpdateMeshInfo(mesh);
}

void InfoPanel::UpdateMeshInfo(vtkPolyData* mesh)
{
  meshText->Clear();
  std::string meshInfo;
  // A null mesh, or one without points or cells, leaves the field empty.
  if (mesh != nullptr && mesh->GetNumberOfPoints() > 0 && mesh->GetNumberOfCells() > 0) {
    // The count is reused only for the same object with the same modification time. An edited mesh
    // gets a later time from VTK and is counted anew, even though its address is unchanged.
    if (countedMesh.GetPointer() != mesh || countedTime != mesh->GetMTime()) {
      // A pass over every point of the mesh: beside the window. The mesh is
      // only read meanwhile.
      countedVertices = ResultBesideWindow([mesh] { return CountMeshVertices(mesh); });
      countedMesh = mesh;
      countedTime = mesh->GetMTime();
    }
    // Built on every call, so only the vertex count comes from the cache.
    meshInfo = MeshInfoText(mesh, countedVertices);
  }
  if (!meshInfo.empty()) {
    meshText->AppendText(wxString::FromUTF8(meshInfo));
    meshText->SetSelection(0, 0);
  }
}

void InfoPanel::OnMouseEnter(wxMouseEvent& event)
{
  TakeFocusOnPointerEntry(controlArea);
  // Lets other handlers of the enter event run as well.
  event.Skip();
}
