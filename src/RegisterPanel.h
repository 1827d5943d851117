#pragma once
// The Register page of the second-image registration tool. It builds the
// controls and holds the tool's rigid transform; every control except the four
// landmark buttons reaches a main-window handler by its id. A landmark button
// whose label reads "Cancel" is an armed placement mode: no other flag exists.

#include <itkImage.h>
#include <itkVersorRigid3DTransform.h>

#include <wx/panel.h>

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
  bool RegisterRigid(itk::Image<float, 3>* fixed, itk::Image<float, 3>* moving, itk::Image<unsigned char, 3>* mask,
                     bool useMask, std::string& error);

  // Maps main-image (fixed) points to second-image (moving) points; never null.
  TransformType::Pointer registrationTransform;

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

private:
  void ToggleLandmarkButton(wxButton* button, const wxString& restLabel);
};
