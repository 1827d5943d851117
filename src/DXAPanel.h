#pragma once
// Page of the three-dimensional bone reconstruction from a DXA image: the
// anatomy and bone choices and the orientation and registration steps. A
// layout only: nothing handles its controls.

#include <wx/panel.h>

class MyCheckBox;
class MyComboBox;

enum DXAPanelId {
  ID_DXA_ANATOMY = 6325, ID_DXA_BONE = 6326, ID_DXA_RECONSTRUCT = 6331, ID_DXA_CORRECT = 6342,
  ID_DXA_INITIALIZE = 6343, ID_DXA_RESET_MODEL = 6345, ID_DXA_RESET_ROTATION = 6346, ID_DXA_REFINE = 6347,
};

// Title of the page in the upper tool notebook.
constexpr const char* kDxaPageTitle = "DXA reconstruction";

class DXAPanel : public wxPanel {
public:
  explicit DXAPanel(wxWindow* parent);
  ~DXAPanel() override;

  // Its text, not its selection, tells the spine pages from the hip pages:
  // exactly "Spine" is the spine.
  MyComboBox* anatomyComboBox = nullptr;
  MyComboBox* boneComboBox = nullptr;
  MyCheckBox* manualCheckBox = nullptr;
};
