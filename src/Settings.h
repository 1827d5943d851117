#pragma once
// The settings window and its pages. The values live only in the page
// controls, for the run: every tool follows MyFrame::settings to a page and
// asks the control for its value at the moment it needs it, so a value is
// never copied or cached here. Readers take the leading number of a text
// with SettingDecimal and SettingWhole (SettingsValues.h), which ignore the
// locale.

#include <wx/frame.h>
#include <wx/scrolwin.h>

#include <armadillo>

#include <string>

class LocalColourPickerCtrl;
class MyCheckBox;
class MyComboBox;
class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxListBox;
class wxPanel;
class wxRichTextCtrl;
class wxSpinCtrl;
class wxTextCtrl;

// ---------------------------------------------------------------------------
// "View": navigation speeds, default camera, volume rendering, lighting and
// depth of field. Committing one of the controls with a fixed id (Enter, a
// tick, a colour, a projection) is relayed to the main window.

class VolPanel : public wxScrolledWindow {
public:
  explicit VolPanel(wxPanel* parent);
  ~VolPanel() override;

  wxPanel* parentPanel = nullptr;       // the settings window's page area; the relays post through it
  wxRichTextCtrl* outputPane = nullptr; // set by the main window after construction

  wxTextCtrl* ambient = nullptr;
  wxTextCtrl* diffuse = nullptr;
  wxTextCtrl* specular = nullptr;
  wxTextCtrl* specularPower = nullptr;
  wxTextCtrl* opacityUnitDistance = nullptr;
  wxTextCtrl* opacity = nullptr;
  wxTextCtrl* lightIntensity = nullptr;
  wxTextCtrl* zoomSpeed = nullptr;
  wxTextCtrl* sliceScrollSpeed = nullptr;
  wxTextCtrl* rotationSpeed = nullptr;
  wxTextCtrl* timeScrollSpeed = nullptr;
  wxTextCtrl* viewAngle = nullptr;           // degrees
  wxTextCtrl* focalDisk = nullptr;
  wxTextCtrl* illuminationReach = nullptr;
  wxTextCtrl* scatteringBlending = nullptr;
  wxTextCtrl* scatteringAnisotropy = nullptr;
  wxTextCtrl* rayCount = nullptr;
  wxTextCtrl* samplesPerRay = nullptr;
  wxTextCtrl* ssaoRadius = nullptr;
  wxTextCtrl* ssaoBias = nullptr;
  wxTextCtrl* ssaoKernelSize = nullptr;
  wxTextCtrl* metallic = nullptr;
  wxTextCtrl* roughness = nullptr;
  wxTextCtrl* rangeMin = nullptr;
  wxTextCtrl* rangeMax = nullptr;
  wxCheckBox* clipOblique = nullptr;
  wxCheckBox* ssaoBlur = nullptr;
  wxCheckBox* autoFocalDistance = nullptr;
  LocalColourPickerCtrl* singleColour = nullptr;
  LocalColourPickerCtrl* twoToneFrom = nullptr;
  LocalColourPickerCtrl* twoToneTo = nullptr;
  MyComboBox* projection = nullptr;           // "Perspective"; any other text means parallel

  // Page stage of the relays: each consumes the control's event and posts a
  // fresh one to the page area, from where it rises to the settings window.
  void OnRefreshVolumeRendering(wxCommandEvent& event);
  void OnSetProjection(wxCommandEvent& event);
  void OnRefreshMeshRendering(wxCommandEvent& event);
  void OnRefreshRenderingParameters(wxCommandEvent& event);
  void OnSetDOF(wxCommandEvent& event);
};

// ---------------------------------------------------------------------------
// "Process": options of the Process page's filters and of replace-masked.

class QCTPanelSettings : public wxScrolledWindow {
public:
  explicit QCTPanelSettings(wxPanel* parent);
  ~QCTPanelSettings() override;

  wxTextCtrl* replacementValue = nullptr;
  wxTextCtrl* vesselnessMagnitude = nullptr;
  MyComboBox* direction = nullptr;            // "3D", "X-Y", "X-Z" or "Y-Z", compared exactly
  LocalColourPickerCtrl* replacementColour = nullptr;
};

// ---------------------------------------------------------------------------
// "Segment": annotation drawing, mask filters, mesh building and export.

class SegPanel : public wxScrolledWindow {
public:
  explicit SegPanel(wxPanel* parent);
  ~SegPanel() override;

  wxPanel* parentPanel = nullptr;
  wxRichTextCtrl* outputPane = nullptr;       // set by the main window after construction

  wxSpinCtrl* lineThickness = nullptr;        // id 6420; its event reaches the settings window directly
  wxSpinCtrl* delineateSmoothing = nullptr;
  MyComboBox* direction = nullptr;
  wxSpinCtrl* handleIterations = nullptr;
  wxSpinCtrl* kernelIncrement = nullptr;
  MyCheckBox* useWindowedSinc = nullptr;      // hidden; read all the same
  MyCheckBox* smoothBoundaries = nullptr;     // hidden; read all the same
  MyCheckBox* keepBoundaryVertices = nullptr;
  wxTextCtrl* relaxationFactor = nullptr;
  wxTextCtrl* offsetX = nullptr;              // in voxels
  wxTextCtrl* offsetY = nullptr;
  wxTextCtrl* offsetZ = nullptr;
  // Label fusion settings; declared, never created: patch size "3", "5" or "7", exponent "-2", "-3" or "-4".
  MyComboBox* fusionPatchCombo = nullptr;
  MyComboBox* fusionPowerCombo = nullptr;

  // Posts a spin event of id 6420 to the page area. Nothing binds it: the
  // spin control's own event rises to the settings window instead.
  void OnChangeLineThickness(wxCommandEvent& event);
};

// ---------------------------------------------------------------------------
// "3D Histology" (no list entry): parameters of the section-stack registration.

class HisPanel : public wxScrolledWindow {
public:
  explicit HisPanel(wxPanel* parent);
  ~HisPanel() override;

  wxTextCtrl* learningRate = nullptr;
  wxTextCtrl* minStepLength = nullptr;
  wxTextCtrl* histogramBins = nullptr;
  wxTextCtrl* rigidIterations = nullptr;
  wxTextCtrl* rigidSmoothing = nullptr;
  wxTextCtrl* rigidLevels = nullptr;
  wxTextCtrl* deformableSmoothing = nullptr;
  wxTextCtrl* deformableLevels = nullptr;
  wxTextCtrl* deformableIterations = nullptr;
  wxTextCtrl* radius = nullptr;
  wxTextCtrl* updateFieldVariance = nullptr;
  wxTextCtrl* totalFieldVariance = nullptr;

  // Work vector of the histology and tiling commands (red, green, blue
  // weights once they fill it); empty at construction, never read here.
  arma::vec colourVector;
  // The k-means centres (red, green, blue in 0 to 255) of the tiling page's
  // last k-means grey conversion, darkest first.
  std::vector<arma::Row<double>> clusterColours;
};

// ---------------------------------------------------------------------------
// "2D Histology" (no list entry): the "Align" and "Refine" sets of the
// exhaustive 2D rigid search.

class HisPanel2D : public wxScrolledWindow {
public:
  explicit HisPanel2D(wxPanel* parent);
  ~HisPanel2D() override;

  wxTextCtrl* alignIterations = nullptr;
  wxTextCtrl* alignStepsX = nullptr;
  wxTextCtrl* alignStepsY = nullptr;
  wxTextCtrl* alignStepsRotation = nullptr;
  wxTextCtrl* alignTranslateStep = nullptr;
  wxTextCtrl* alignRotateStep = nullptr;
  wxTextCtrl* alignSmoothing = nullptr;
  wxTextCtrl* alignReduceTranslate = nullptr;
  wxTextCtrl* alignReduceRotate = nullptr;
  wxTextCtrl* alignReduceSmoothing = nullptr;

  wxTextCtrl* refineIterations = nullptr;
  wxTextCtrl* refineStepsX = nullptr;
  wxTextCtrl* refineStepsY = nullptr;
  wxTextCtrl* refineStepsRotation = nullptr;
  wxTextCtrl* refineTranslateStep = nullptr;
  wxTextCtrl* refineRotateStep = nullptr;
  wxTextCtrl* refineSmoothing = nullptr;
  wxTextCtrl* refineReduceTranslate = nullptr;
  wxTextCtrl* refineReduceRotate = nullptr;
  wxTextCtrl* refineReduceSmoothing = nullptr;
};

// ---------------------------------------------------------------------------
// "Registration" (no list entry): rigid registration of a second image and
// the checkerboard square size.

class RegPanel : public wxScrolledWindow {
public:
  explicit RegPanel(wxPanel* parent);
  ~RegPanel() override;

  wxTextCtrl* maxStepLength = nullptr;
  wxTextCtrl* minStepLength = nullptr;
  wxTextCtrl* histogramBins = nullptr;
  wxTextCtrl* sampleCount = nullptr;
  wxTextCtrl* iterations = nullptr;
  wxTextCtrl* fixedSmoothing = nullptr;
  wxTextCtrl* movingSmoothing = nullptr;
  wxTextCtrl* checkerSpacing = nullptr;       // millimetres; readers must refuse 0
};

// ---------------------------------------------------------------------------
// "AI tools" (no list entry): options of the local AI segmentation tools.

class AIPanel : public wxScrolledWindow {
public:
  explicit AIPanel(wxPanel* parent);
  ~AIPanel() override;

  wxCheckBox* useGPU = nullptr;
  wxCheckBox* applyAxial = nullptr;
  wxCheckBox* applySagittal = nullptr;
  wxCheckBox* applyCoronal = nullptr;
  wxCheckBox* cleanResults = nullptr;
  wxCheckBox* removeSmallRegions = nullptr;
  wxCheckBox* fillHoles = nullptr;
  wxTextCtrl* modelFileAxial = nullptr;
  wxTextCtrl* layersAxial = nullptr;
  wxTextCtrl* classesAxial = nullptr;
  wxTextCtrl* modelFileSagittal = nullptr;
  wxTextCtrl* layersSagittal = nullptr;
  wxTextCtrl* classesSagittal = nullptr;
  wxTextCtrl* modelFileCoronal = nullptr;
  wxTextCtrl* layersCoronal = nullptr;
  wxTextCtrl* classesCoronal = nullptr;

  // Model-file choosers of the axial, sagittal and coronal models.
  void OnSetmodel1(wxCommandEvent& event);
  void OnSetmodel2(wxCommandEvent& event);
  void OnSetmodel3(wxCommandEvent& event);

  // What a chooser does with the chosen path: writes it into the field when
  // it names a ".mdl" file, else leaves the field as it is. Returns whether
  // the field was written.
  static bool SetModelFile(wxTextCtrl* field, const wxString& path);

private:
  void ChooseModelFile(wxTextCtrl* field);
};

// ---------------------------------------------------------------------------
// "Chat" (no list entry): options of the chat assistant. The API key lives
// only in its masked field: nothing stores, prints or logs it.

class GPTPanel : public wxScrolledWindow {
public:
  explicit GPTPanel(wxPanel* parent);
  ~GPTPanel() override;

  MyComboBox* api = nullptr;
  wxTextCtrl* apiKey = nullptr;
  wxTextCtrl* systemPrompt = nullptr;
  MyComboBox* voice = nullptr;
  wxSpinCtrl* recordingLength = nullptr;      // seconds
};

// ---------------------------------------------------------------------------
// "Measure" (no list entry): sampling values of the anisotropy and star
// volume measures, for 3D and for the X-Y plane. No measure reads them.

class MeasuringPanel : public wxScrolledWindow {
public:
  explicit MeasuringPanel(wxPanel* parent);
  ~MeasuringPanel() override;

  MyCheckBox* ignoreUnlabeled3D = nullptr;
  wxTextCtrl* anisotropySamples3D = nullptr;
  wxTextCtrl* anisotropySpacing3D = nullptr;
  wxTextCtrl* starSamples3D = nullptr;
  wxTextCtrl* starDirections3D = nullptr;
  MyCheckBox* ignoreUnlabeled2D = nullptr;
  wxTextCtrl* anisotropySamples2D = nullptr;
  wxTextCtrl* anisotropySpacing2D = nullptr;
  wxTextCtrl* starSamples2D = nullptr;
  wxTextCtrl* starDirections2D = nullptr;
};

// ---------------------------------------------------------------------------
// Settings of a 3D reconstruction from DXA images. The settings window does
// not build it; it can be placed in any panel.

class DXAPanelSettings : public wxScrolledWindow {
public:
  explicit DXAPanelSettings(wxPanel* parent);
  ~DXAPanelSettings() override;

  wxTextCtrl* script = nullptr;
  wxTextCtrl* scriptRefined = nullptr;
  wxTextCtrl* sdShape = nullptr;
  wxTextCtrl* sdDensity = nullptr;
  wxTextCtrl* smoothing = nullptr;
  wxTextCtrl* controlPointSpacing = nullptr;
  wxTextCtrl* parameterLimits = nullptr;
  wxSpinCtrl* shapeModes = nullptr;
  wxSpinCtrl* densityModes = nullptr;
  wxSpinCtrl* shapeModesModel2 = nullptr;
  wxSpinCtrl* densityModesModel2 = nullptr;
  wxTextCtrl* numberOfBins = nullptr;
  wxTextCtrl* sampling = nullptr;
  wxTextCtrl* iterations = nullptr;
  wxTextCtrl* parametricStep = nullptr;
  wxTextCtrl* convergenceFactor = nullptr;
  wxTextCtrl* gradientTolerance = nullptr;
  wxTextCtrl* optimizerIterations = nullptr;
  wxTextCtrl* evaluations = nullptr;
  wxTextCtrl* corrections = nullptr;
  wxCheckBox* usePenalty = nullptr;

  void OnSetDefaultParameters1(wxCommandEvent& event);
  void OnSetDefaultParameters2(wxCommandEvent& event);
  void OnSetDefaultParameters3(wxCommandEvent& event);

private:
  void ApplyPreset(const wxString& spacing, const wxString& step, const wxString& iterationCount,
                   int modes);
};

// ---------------------------------------------------------------------------
// The settings window: a page list, the page shown beside it and "Done".
// Created once, hidden, by the main window; closing only hides it.

class Settings : public wxFrame {
public:
  Settings(const wxString& title, wxFrame* mainFrame);
  ~Settings() override;

  wxFrame* mainFrame = nullptr;               // the main window; the relays post to it
  wxListBox* pageList = nullptr;
  SegPanel* segPanel = nullptr;
  RegPanel* regPanel = nullptr;
  AIPanel* aiPanel = nullptr;
  QCTPanelSettings* qctPanel = nullptr;
  VolPanel* volPanel = nullptr;
  HisPanel* hisPanel = nullptr;
  HisPanel2D* hisPanel2D = nullptr;
  wxBoxSizer* pageSizer = nullptr;
  wxRichTextCtrl* outputPane = nullptr;       // set by the main window after construction
  MeasuringPanel* measuringPanel = nullptr;
  GPTPanel* gptPanel = nullptr;

  // The page of that name ("View", "Process", "Segment", "Registration",
  // "3D Histology", "2D Histology", "AI tools", "Measure", "Chat"; compared
  // exactly), or null.
  wxScrolledWindow* PageNamed(const wxString& name) const;
  // Shows the named page and hides all others; an unknown name changes
  // nothing and returns false.
  bool ShowPage(const wxString& name);

  void OnClick(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnClosePressed(wxCommandEvent& event);
  void OnRestoreDefaults(wxCommandEvent& event);

  // Frame stage of the relays: each consumes the event that rose from a page
  // and posts a fresh one of its kind to the main window.
  void OnRefreshVolumeRendering(wxCommandEvent& event);
  void OnSetProjection(wxCommandEvent& event);
  void OnChangeLineThickness(wxCommandEvent& event);
  void OnRefreshMeshRendering(wxCommandEvent& event);
  void OnRefreshRenderingParameters(wxCommandEvent& event);
  void OnSetDOF(wxCommandEvent& event);

private:
  void RelayToMainFrame(wxEventType type, int id);
  void RefreshLayout();

  wxPanel* pageArea = nullptr;
};

// A custom segmentation model is accepted when the text after the last "."
// of its path (the whole path when there is none) is exactly "mdl".
bool IsModelFilePath(const std::string& path);

// Queues a fresh command event of this type and id (nothing else set) on the
// target's event handler; it is handled after the current event. Spin-control
// events are queued as wxSpinEvent, so that handlers bound for that class
// receive one.
void PostSettingsEvent(wxWindow* target, wxEventType type, int id);
