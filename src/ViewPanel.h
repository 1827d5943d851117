#pragma once
// The View page of the main window: camera store and fit, magnifier, colour
// scheme, background and outline colours, window level and width, mask
// opacity, lights, volume rendering, surface shapes and legends. It only
// builds controls; the main window's handlers read and set them through the
// members below.

#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/string.h>

class LocalColourPickerCtrl;
class MyBitmapButton;
class MyBitmapToggleButton;
class MyCheckBox;
class MyComboBox;
class wxBitmapComboBox;
class wxCommandEvent;
class wxMouseEvent;
class wxScrollBar;
class wxScrolledWindow;
class wxTextCtrl;

class ViewPanel : public wxPanel {
public:
  explicit ViewPanel(wxWindow* parent);
  ~ViewPanel() override;

  // Swatch of a colour table of `entries` rows, `width` x `height` pixels.
  static wxBitmap MakeColormapBitmap(const float table[][3], int entries, int width, int height);
  // Grey ramp from black at the left to white at the right.
  static wxBitmap MakeGrayscaleBitmap(int width, int height);

  // Pointer entered the scrolled area: it takes the keyboard focus, unless a
  // text or spin field holds it.
  void OnMouseEnter(wxMouseEvent& event);

  wxScrolledWindow* scrolledArea = nullptr;

  // Camera
  MyBitmapButton* storeViewButton = nullptr;
  MyBitmapButton* restoreViewButton = nullptr;
  MyBitmapButton* resetViewButton = nullptr;
  MyBitmapButton* fitViewButton = nullptr;
  MyBitmapToggleButton* magnifierToggle = nullptr;

  // Appearance and navigation
  wxBitmapComboBox* colormapCombo = nullptr;
  LocalColourPickerCtrl* backgroundColorPicker = nullptr;
  LocalColourPickerCtrl* outlineColorPicker = nullptr;
  MyCheckBox* interpolationCheck = nullptr;
  MyCheckBox* antiAliasingCheck = nullptr;
  MyCheckBox* allowRollCheck = nullptr;
  MyCheckBox* reflectionCheck = nullptr;  // hidden
  MyCheckBox* shadowCheck = nullptr;      // hidden
  wxScrollBar* sliceOpacityBar = nullptr; // hidden

  // Window
  wxTextCtrl* windowLevelText = nullptr;
  wxTextCtrl* windowWidthText = nullptr;
  MyBitmapButton* resetWindowButton = nullptr;

  // Mask
  wxScrollBar* maskOpacityBar = nullptr;

  // Lights: one identifier and one handler for all four.
  MyCheckBox* cameraLightCheck = nullptr;
  MyCheckBox* diagonalLightCheck = nullptr;
  MyCheckBox* topLightCheck = nullptr;
  MyCheckBox* skyLightCheck = nullptr;

  // Volume rendering
  wxBitmapComboBox* volumePresetCombo = nullptr;
  MyBitmapToggleButton* showBoxToggle = nullptr;
  wxScrollBar* volumeOpacityBar = nullptr;
  MyCheckBox* shadingCheck = nullptr;
  MyCheckBox* facingCheck = nullptr;
  MyCheckBox* cinematicCheck = nullptr;

  // Shape
  MyComboBox* shapeModeCombo = nullptr;
  wxScrollBar* shapeOpacityBar = nullptr;
  MyCheckBox* occlusionCheck = nullptr;
  MyCheckBox* depthOfFieldCheck = nullptr;

  // Guides: the "scale" check and both legend fields share one identifier.
  MyCheckBox* axisCheck = nullptr;
  MyCheckBox* scaleLegendCheck = nullptr;
  MyCheckBox* colorLegendCheck = nullptr;
  wxTextCtrl* scaleUnitsText = nullptr;
  wxTextCtrl* scaleLabelText = nullptr;

  // Folder of the screen snapshots; empty until one is chosen.
  wxString screenshotFolderText;
  // Snapshot commands (buttons 6166 and 6275; no control carries them): choose
  // the folder; save the program's window as the next numbered BMP file there.
  void OnSetScreenshotFolder(wxCommandEvent& event);
  void OnTakeScreenshot(wxCommandEvent& event);
  void TakeScreenshot();

private:
  wxBitmap storeViewBitmap, restoreViewBitmap, resetViewBitmap, fitViewBitmap, magnifyBitmap,
      resetViewSmallBitmap, boundingBoxBitmap;
};
