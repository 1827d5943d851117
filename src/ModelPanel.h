#pragma once
// Page of the shape and density models: the first principal components of
// each model as a value field with a scroll bar, a row for a chosen further
// component, and the mean and parameter buttons. A layout only: nothing
// handles its controls.

#include <wx/panel.h>

class MyComboBox;
class wxScrollBar;
class wxTextCtrl;

enum ModelPanelId {
  ID_MODEL_SHAPE_VALUE_1 = 6449, ID_MODEL_SHAPE_VALUE_2, ID_MODEL_SHAPE_VALUE_3, ID_MODEL_SHAPE_VALUE_N,
  ID_MODEL_DENSITY_VALUE_1, ID_MODEL_DENSITY_VALUE_2, ID_MODEL_DENSITY_VALUE_3, ID_MODEL_DENSITY_VALUE_N,
  ID_MODEL_SHAPE_BAR_1, ID_MODEL_SHAPE_BAR_2, ID_MODEL_SHAPE_BAR_3, ID_MODEL_SHAPE_BAR_N,
  ID_MODEL_DENSITY_BAR_1, ID_MODEL_DENSITY_BAR_2, ID_MODEL_DENSITY_BAR_3, ID_MODEL_DENSITY_BAR_N,
  ID_MODEL_SHAPE_COMPONENT = 6465, ID_MODEL_DENSITY_COMPONENT = 6466,
  ID_MODEL_SHAPE_MEAN = 6468, ID_MODEL_DENSITY_MEAN = 6476, ID_MODEL_UPDATE_VOLUME = 6478,
  ID_MODEL_READ_PARAMETERS = 6480, ID_MODEL_WRITE_PARAMETERS = 6481,
};

class ModelPanel : public wxPanel {
public:
  explicit ModelPanel(wxWindow* parent);
  ~ModelPanel() override;

  // Index 0 to 2: the rows "PC1:" to "PC3:"; index 3: the chosen component.
  wxScrollBar* shapeScrollBars[4] = {};
  wxScrollBar* densityScrollBars[4] = {};
  wxTextCtrl* densityValueTexts[4] = {};
  wxTextCtrl* shapeValueTexts[4] = {};
  MyComboBox* shapeComponentComboBox = nullptr;
  MyComboBox* densityComponentComboBox = nullptr;
};
