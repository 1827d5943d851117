#pragma once
// The Register page of the second-image registration tool. It builds the
// controls and holds the tool's rigid transform; every control except the four
// landmark buttons reaches a main-window handler by its id. A landmark button
// whose label reads "Cancel" is an armed placement mode: no other flag exists.

#include "Orientation.h"
#include "SecondScan.h"

#include <itkImage.h>
#include <itkVersorRigid3DTransform.h>

#include <wx/panel.h>

#include <array>
#include <string>

class MyCheckBox;
class MyComboBox;
class RegPanel;
class wxButton;
class wxRadioButton;
class wxRichTextCtrl;
class wxTextCtrl;

// The label a landmark button shows after a press: its rest label becomes
// "Cancel" and "Cancel" becomes the rest label again; any other text stays.
wxString ToggledLandmarkLabel(const wxString& current, const wxString& restLabel);

class RegisterPanel : public wxPanel {
public:
  using TransformType = itk::VersorRigid3DTransform<double>;

  explicit RegisterPanel(wxWindow* parent);
  ~RegisterPanel() override;

  void OnAddLandmark(wxCommandEvent& event);
  void OnAddCenterLandmark(wxCommandEvent& event);
  void OnAddStartLandmark(wxCommandEvent& event);
  void OnAddEndLandmark(wxCommandEvent& event);

  // Rigid mutual-information registration of moving onto fixed from the
  // current parameters of registrationTransform, with the parameters of the
  // settings window's "Registration" page; the log goes to logTarget. False
  // (and `error`) when the toolkit failed: the transform then keeps its start.
  // The moving scan is read in whichever type it is held.
  bool RegisterRigid(itk::Image<float, 3>* fixed, const SecondScan& moving, itk::Image<unsigned char, 3>* mask,
                     bool useMask, std::string& error);

  // Rigid registration of moving onto fixed with the newer registration
  // framework (correlation inside the fixed mask, five pyramid levels), from
  // and into registrationTransform; one log line per iteration. Writes the two
  // check images "rigid-v4-forward.vtk" and "rigid-v4-inverse.vtk" into
  // checkImageFolder unless it is empty. False with `error` when the run or a
  // check image failed.
  bool RegisterRigidv4(itk::Image<float, 3>* fixed, itk::Image<float, 3>* moving, itk::Image<unsigned char, 3>* mask,
                       std::string& error);

  // Shows registrationTransform in transformFields: centre x, y, z,
  // translation x, y, z and the versor's vector part x, y, z, each "%f".
  void DisplayTransform();

  // Maps main-image (fixed) points to second-image (moving) points; never null.
  TransformType::Pointer registrationTransform;
  // The grid the second image was read in, before the orientation correction.
  SourceGrid secondSourceGrid;

  // Links set by the main window after construction.
  wxRichTextCtrl* logTarget = nullptr;
  RegPanel* registrationSettings = nullptr;  // the settings window's "Registration" page

  MyCheckBox* showLandmarksCheck = nullptr;
  MyCheckBox* useMaskCheck = nullptr;
  wxRadioButton* resampledRadio = nullptr;
  wxRadioButton* checkerBoardRadio = nullptr;
  wxRadioButton* differenceRadio = nullptr;
  wxRadioButton* mergedRadio = nullptr;
  wxButton* addButton = nullptr;
  wxButton* centerButton = nullptr;
  wxButton* startButton = nullptr;
  wxButton* endButton = nullptr;
  MyComboBox* axisChoice = nullptr;  // read by its text: "X-axis", "Y-axis" or "Z-axis"
  // Degrees per manual rotation step. No control fires those steps, so the
  // field is kept hidden and placed in no row.
  wxTextCtrl* rotationStepText = nullptr;
  // The transform as numbers (see DisplayTransform); hidden like the step field.
  std::array<wxTextCtrl*, 9> transformFields{};
  // Where RegisterRigidv4 writes its check images; starts as the per-user
  // cache folder "Vexalo/registration".
  std::string checkImageFolder;

private:
  void ToggleLandmarkButton(wxButton* button, const wxString& restLabel);
};
