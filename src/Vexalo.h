#pragma once
// The application object and the main window, which owns the state of the whole run.

#include <itkImage.h>
#include <itkRGBPixel.h>

#include "ImageConnector.h"

#include <itkImageRegion.h>
#include <itkIndex.h>
#include <itkPoint.h>

#include <vtkActor.h>
#include <vtkActor2D.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkColorTransferFunction.h>
#include <vtkExtractVOI.h>
#include <vtkImageActor.h>
#include <vtkImageBlend.h>
#include <vtkImageInterpolator.h>
#include <vtkImageMapToColors.h>
#include <vtkImageProperty.h>
#include <vtkImageResliceMapper.h>
#include <vtkImageSlice.h>
#include <vtkLookupTable.h>
#include <vtkPlane.h>
#include <vtkPolyData.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkScalarBarActor.h>
#include <vtkTextActor.h>
#include <vtkTextActor3D.h>
#include <vtkTrivialProducer.h>
#include <vtkWorldPointPicker.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <wx/wx.h>
#include <wx/appprogress.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/splitter.h>
#include <wx/tglbtn.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Configuration.h"
#include "FileQuestions.h"
#include "GuiLink.h"
#include "WorkerThread.h"

#define VEXALO_VERSION_TEXT "2.0.2"

class MyFrame;
class wxBookCtrlEvent;
class MyNotebook;
class MyScrollBar;
class MyStatusBar;
class MyBitmapButton;
class MyBitmapToggleButton;
class wxVTKRenderWindowInteractor;
class QCTPanel;
class SegmentPanel;
class HistologyPanel;
class TilingPanel;
class RegisterPanel;
class InfoPanel;
class ArtificialIntelligencePanel;
class ViewPanel;
class MeasurePanel;
class Settings;
class Controls;
class Acknowledgments;
class About;
class Thresholds;
class ThresholdsRGB;
class MovieMaker;
class SliceWriter;
class SliceMovieMaker;

// Events that worker threads post to the main window, and the types created for
// code that no command reaches; all are created in this order before main.
wxDECLARE_EVENT(MY_MESSAGE_EVENT, wxThreadEvent);
wxDECLARE_EVENT(THREAD_FINISHED_EVENT, wxCommandEvent);
wxDECLARE_EVENT(THREAD_REFRESH_EVENT, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_COMMAND_MYTHREAD_COMPLETED, wxThreadEvent);
wxDECLARE_EVENT(EVT_STT_PARTIAL, wxThreadEvent);
wxDECLARE_EVENT(EVT_VOICE_IDLE_TRIGGER, wxThreadEvent);
wxDECLARE_EVENT(EVT_LOG_MESSAGE, wxThreadEvent);
wxDECLARE_EVENT(EVT_LLM_SEGMENT_TEXT, wxThreadEvent);
wxDECLARE_EVENT(EVT_LLM_SEGMENT_AUDIO, wxThreadEvent);
wxDECLARE_EVENT(EVT_LLM_ERROR, wxThreadEvent);
wxDECLARE_EVENT(EVT_LLM_DONE, wxThreadEvent);

class MyApp : public wxApp {
public:
  ~MyApp() override;
  bool OnInit() override;
  int FilterEvent(wxEvent& event) override;

  MyFrame* frame = nullptr;
  wxString commandLinePath;
  bool ready = false;    // set as the very last step of start-up
  bool closing = false;  // set by the main window's close handler
};

wxDECLARE_APP(MyApp);

// Folder of the configuration file for the given XDG_CONFIG_HOME and HOME values
// (null = unset); empty when neither names one.
std::string ConfigurationFolder(const char* xdgConfigHome, const char* home);

// Key presses of the full-screen 3D window (an observer of its interactor); Escape ends it.
class vtkObject;
void KeypressCallbackFunction(vtkObject* caller, unsigned long eventId, void* clientData, void* callData);

class MyFrame : public wxFrame {
public:
  using ImageType = itk::Image<float, 3>;
  using RGBPixelType = itk::RGBPixel<unsigned char>;
  using RGBImageType = itk::Image<RGBPixelType, 3>;

  MyFrame(const wxString& title, const wxPoint& pos, const wxSize& size);
  ~MyFrame() override;

  // Construction steps.
  void ConstructGUI();
  void ConstructGUI2();
  void ConstructVTK();
  void EnsureVTKWindowsPrimed();
  void DestroyVTK();
  void ConnectAllEvents();
  void LoadFile(const wxString& path);
  void ReadInit();

  // Renders what is visible: the maximised view, or all four views in order.
  void Render();

  // The one progress and message call: status-bar fields 0 and 1, a line in the
  // output pane and the gauge (0 to 100; -1 = no progress). Empty texts leave their target alone.
  void Print(const wxString& status1, const wxString& status2, const wxString& message, float gauge);
  // Status fields and gauge as above; the pane gets the number ("%f") on a line of its own, in verbose mode only.
  void Print(const wxString& status1, const wxString& status2, float number, float gauge);
  // Font for text drawn into the output pane.
  wxFont GetPanelOutputFont();
  void OnVerbose(wxCommandEvent& event);
  // Chat transcript: prompts and answers as bubbles at the end of the output pane.
  void PrintUser(const wxString& text);
  void PrintAI(const wxString& text);
  wxString AppendInlineMarkdown(const wxString& markdown);
  void AppendBubbleToOutput(const wxString& text, const wxColour& fill);

  // Menu commands of the static event table.
  void OnQuit(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnMaximizeSize(wxMaximizeEvent& event);

  // Tool-window and help commands: each brings its long-lived window to the front.
  void OnAbout(wxCommandEvent& event);
  void OnControls(wxCommandEvent& event);
  void OnAcknowledgments(wxCommandEvent& event);
  void OnShowSettings(wxCommandEvent& event);

  // ---- state ----
  std::string configurationFile;     // folder + "init.ini"; empty without HOME
  std::string lastFileExtension = "vtk";

  ImageType::Pointer image;          // the grey volume
  RGBImageType::Pointer imageRGB;    // the colour volume

  int viewLayout = 5;  // 5 = all four views, 1 to 4 = only that view
  bool resetView = true;
  bool verbose = true;
  bool allowRoll = true;
  bool planes = true;
  std::array<bool, 3> maskVisible{{true, true, true}};
  std::array<bool, 3> scrollDirection{{true, true, true}};
  // Starts false so that the slice keys work before the first click in a view.
  bool strokeInProgress = false;
  bool showDataTransferWarning = true;
  bool newConversation = true;
  int currentLabel = 1;
  int brushSize = 15;
  int paintOver = 100;
  float maskOpacity = 0.4f;
  float overlayLineWidth = 2.0f;
  float axisLineWidth = 1.3f;
  float colorThresholdTolerance = 0.00001f;
  std::array<bool, 4> lightSwitch{{true, false, false, false}};
  float lightStrength = 4.0f;
  int viewToggle = 1;
  std::array<long long, 3> lastBrushIndex{{-1, -1, -1}};
  int lastMouseX = -1, lastMouseY = -1;
  std::array<unsigned char, 256> labelOrder{};
  int pendingThreads = 0;
  bool audioCaptureAvailable = false;

  wxTimer* animationTimer = nullptr;
  wxTimer aiPollTimer;
  wxColour savedPanelColour;
  wxAppProgressIndicator* progressIndicator = nullptr;

  // Built-in pictures, loaded once.
  wxBitmap bmpMax, bmpMin, bmpFit, bmpFullscreen, bmpCenter, bmpSnapshot, bmpRotate, bmpView,
      bmpReslice, bmpReslice2, bmpSlices, bmpSave, bmpMovie, bmpPlay, bmpStop, bmpCross, bmpSend,
      bmpSound, bmpRecord, bmpRecording, bmpRecordSend, bmpRecordingSend, bmpPencilRed, bmpFloodRed,
      bmpResetViewSmall, bmpBoxSmall, bmpVolume, bmpMaskSmall, bmpShape;

  // Menus kept for later changes.
  wxMenu* fileMenu = nullptr;
  wxMenu* viewMenu = nullptr;
  MyStatusBar* statusBar = nullptr;

  // Window tree of the layout.
  wxPanel* mainPanel = nullptr;
  wxBoxSizer* mainPanelSizer = nullptr;
  wxSplitterWindow* pageSplitter = nullptr;
  wxSplitterWindow* viewSplitter = nullptr;
  MyNotebook* upperNotebook = nullptr;
  MyNotebook* lowerNotebook = nullptr;
  MyNotebook* imageNotebook = nullptr;
  wxPanel* viewArea = nullptr;
  wxPanel* viewGridPanel = nullptr;
  wxGridSizer* viewGridSizer = nullptr;
  wxPanel* timeStrip = nullptr;
  MyScrollBar* timeScrollBar = nullptr;
  wxPanel* outputPanel = nullptr;
  wxRichTextCtrl* outputPane = nullptr;
  std::array<wxPanel*, 4> viewCell{};
  std::array<wxPanel*, 4> viewStrip{};
  std::array<wxPanel*, 4> viewHolder{};
  std::array<wxPanel*, 4> viewParent{};
  std::array<MyScrollBar*, 3> sliceScrollBar{};
  std::array<wxPanel*, 4> stripEndSpacer{};

  // Strip buttons that the view commands change.
  MyBitmapToggleButton* timePlayToggle = nullptr;
  std::array<MyBitmapToggleButton*, 3> slicePlayToggle{};
  std::array<MyBitmapToggleButton*, 3> crosshairToggle{};
  std::array<MyBitmapToggleButton*, 3> maskToggle{};
  std::array<MyBitmapToggleButton*, 3> shapeToggle{};
  MyBitmapToggleButton* shapeToggle3D = nullptr;
  MyBitmapToggleButton* volumeToggle = nullptr;
  MyBitmapToggleButton* planesToggle = nullptr;
  MyBitmapToggleButton* outlineToggle = nullptr;
  MyBitmapToggleButton* rotateToggle = nullptr;
  MyBitmapToggleButton* setCenterToggle = nullptr;
  std::array<MyBitmapButton*, 4> maximizeButton{};  // views 1 to 4
  MyBitmapButton* obliqueButton = nullptr;

  // Tool pages.
  QCTPanel* processPanel = nullptr;
  SegmentPanel* segmentPanel = nullptr;
  HistologyPanel* histologyPanel = nullptr;
  TilingPanel* tilingPanel = nullptr;
  RegisterPanel* registerPanel = nullptr;
  InfoPanel* infoPanel = nullptr;
  ArtificialIntelligencePanel* aiPanel = nullptr;
  ViewPanel* viewPanel = nullptr;
  MeasurePanel* measurePanel = nullptr;

  // Tool windows, created once at start-up, shown and hidden, destroyed on close.
  Settings* settings = nullptr;
  Controls* controls = nullptr;
  Acknowledgments* acknowledgments = nullptr;
  About* about = nullptr;
  Thresholds* thresholds = nullptr;
  ThresholdsRGB* thresholdsRGB = nullptr;
  MovieMaker* movieMaker = nullptr;
  SliceWriter* sliceWriter = nullptr;
  SliceMovieMaker* sliceMovieMaker = nullptr;

  // The four render views: 1 coronal, 2 sagittal, 3 axial, 4 the 3D view.
  std::array<vtkSmartPointer<vtkRenderer>, 4> renderer;
  std::array<wxVTKRenderWindowInteractor*, 4> viewWindow{};
  std::array<vtkSmartPointer<vtkRenderWindow>, 4> renderWindow;
  bool viewsChanged = false;

  // ---- Display of the image set (HandleDisplay.cpp, Overlays.cpp, TimePoints.cpp, CompareImages.cpp) ----
  using MaskType = itk::Image<unsigned char, 3>;
  using Image4DType = itk::Image<float, 4>;
  using RGBImage4DType = itk::Image<RGBPixelType, 4>;
  using Mask4DType = itk::Image<unsigned char, 4>;

  // One point prompt and one box prompt of the AI client, placed in view 3.
  struct PointData {
    itk::Index<3> index;
    bool positive = true;
    int label = 1;
    int timepoint = 0;
  };
  struct RectangleData {
    itk::Index<3> first;
    itk::Index<3> second;
    int label = 1;
    int timepoint = 0;
  };

  // Image set beside the grey and colour volumes; an unset pointer means "none".
  MaskType::Pointer mask;
  Image4DType::Pointer image4D;
  RGBImage4DType::Pointer imageRGB4D;
  Mask4DType::Pointer mask4D;
  bool is4D = false;     // a grey time series drives the display
  bool isRGB4D = false;  // a colour time series drives the display
  int currentTimepoint = 0;
  // Frame of the mask time series that the 3D mask was loaded from (-1: none);
  // the mask is written back into this frame only.
  int maskTimepoint = -1;
  ImageType::Pointer imageSecond, imageResampled, imageCheckerBoard, imageDifference, imageMerged;
  bool checkerBoardReady = false, differenceReady = false, mergedReady = false;
  std::array<float, 2> displayRangeMain{{0, 1}}, displayRangeSecondary{{0, 1}}, displayRangeResampled{{0, 1}};

  // Connectors feed the pipelines; a null connector means nothing of that kind was shown.
  std::unique_ptr<ImageConnector<ImageType>> connector;
  std::unique_ptr<ImageConnector<RGBImageType>> connectorRGB;
  std::unique_ptr<ImageConnector<MaskType>> connectorMask;

  bool imageShown = false;  // an image is displayed
  bool colorImage = false;  // the displayed image is the colour volume
  bool maskPresent = false;
  bool axisShown = false;
  bool volumeRendering = false;
  int obliqueMode = 0;  // 0 orthogonal, 1 cut faces the 3D camera, 2 cut held
  bool cropBoxShown = false;
  bool shapePresent = false;
  bool painting = false, delineating = false, adjustingThresholds = false, floodFilling = false;
  bool magnify = false;
  bool histologyLoaded = false;
  bool reflection = false;
  bool measurementShown = false;
  std::array<bool, 3> crosshair{{false, false, false}};
  bool rotating = false;
  std::array<bool, 3> scrollSlices{{false, false, false}};
  bool scrollTime = false;
  int standardViewIndex = 0;

  // Slice index of views 1, 2, 3: the y, x and z voxel index of the crosshair.
  std::array<int, 3> slice{{0, 0, 0}};
  std::array<double, 3> crosshairPoint{{0, 0, 0}};
  std::array<double, 3> dimensions{{1, 1, 1}};  // voxel counts x, y, z of the shown volume
  std::array<double, 3> spacing{{1, 1, 1}};
  std::array<std::array<double, 3>, 3> viewCenter{};
  std::array<double, 3> parallelScale{{1, 1, 1}};

  // Window/level of the grey image.
  std::array<float, 2> fullRange{{0, 1}};
  std::array<float, 2> windowBounds{{0, 1}};
  std::array<float, 2> windowStored{{0, 1}};
  float colorWindow = 255.0f, colorLevel = 127.5f;
  std::array<float, 256> greyLower{}, greyUpper{}, hueLower{}, hueUpper{}, lightLower{}, lightUpper{};
  std::array<unsigned char, 256> thresholdSet{};

  // The display pipeline; objects that come in threes are indexed by view 1, 2, 3.
  vtkSmartPointer<vtkLookupTable> lookupTable;      // grey window/level table
  vtkSmartPointer<vtkLookupTable> lookupTableMask;  // label colours, one object for the run
  vtkSmartPointer<vtkLookupTable> lookupTableMesh;
  vtkSmartPointer<vtkLookupTable> lookupTableModel;
  vtkSmartPointer<vtkColorTransferFunction> greyTransferFunction;
  vtkSmartPointer<vtkImageMapToColors> greyColorMap, maskColorMap;
  vtkSmartPointer<vtkImageBlend> sliceBlend;
  vtkSmartPointer<vtkImageInterpolator> sliceInterpolator;
  std::array<vtkSmartPointer<vtkPlane>, 3> slicePlane;
  std::array<vtkSmartPointer<vtkImageResliceMapper>, 3> sliceMapper, planeMapper;
  std::array<vtkSmartPointer<vtkImageProperty>, 3> sliceProperty;
  std::array<vtkSmartPointer<vtkImageSlice>, 3> sliceActor, planeActor;
  std::array<vtkSmartPointer<vtkCamera>, 3> sliceCamera;
  vtkSmartPointer<vtkCamera> camera3D;
  vtkSmartPointer<vtkActor> outlineActor;
  vtkSmartPointer<vtkWorldPointPicker> picker;
  std::array<vtkSmartPointer<vtkExtractVOI>, 3> planeExtract, planeMaskExtract;
  std::array<vtkSmartPointer<vtkImageMapToColors>, 3> planeColorMap, planeMaskColorMap;
  std::array<vtkSmartPointer<vtkImageBlend>, 3> planeBlend;
  vtkSmartPointer<vtkImageData> obliqueImage;  // oblique working image
  vtkSmartPointer<vtkPlane> obliquePlane;
  std::array<double, 3> obliqueNormal{{0, 0, 0}}, obliquePoint{{0, 0, 0}};
  vtkSmartPointer<vtkCallbackCommand> windowModifiedObserver;

  // Props of other tools that a new display takes out of the views.
  std::array<vtkSmartPointer<vtkActor>, 2> shapeActor;
  vtkSmartPointer<vtkPolyData> shape;
  std::array<vtkSmartPointer<vtkPolyData>, 256> labelMesh;
  std::vector<std::array<vtkSmartPointer<vtkPolyData>, 256>> timepointMeshes;
  vtkSmartPointer<vtkProp> volumeProp;
  std::array<vtkSmartPointer<vtkProp>, 3> paintPlaneActor;
  std::array<vtkSmartPointer<vtkImageActor>, 3> texturedBoxSlice;
  vtkSmartPointer<vtkActor> shadowPlaneActor;

  // Overlays.
  std::array<double, 6> cropBox{}, cropBoxEdit{}, imageBounds{};
  std::array<vtkSmartPointer<vtkActor>, 4> boxActor;
  std::array<vtkSmartPointer<vtkActor2D>, 3> crosshairActor;
  std::array<std::array<vtkSmartPointer<vtkActor2D>, 2>, 3> axisLine;  // horizontal, vertical arm
  std::array<std::array<vtkSmartPointer<vtkTextActor>, 2>, 3> axisLabel;
  std::array<vtkSmartPointer<vtkActor>, 3> axis3D;
  vtkSmartPointer<vtkScalarBarActor> colorLegend;
  vtkSmartPointer<vtkActor> scaleBar;
  vtkSmartPointer<vtkTextActor3D> scaleText;
  std::array<vtkSmartPointer<vtkActor>, 3> shapeOutline;
  std::array<vtkSmartPointer<vtkPlane>, 3> outlineCutPlane;
  std::vector<PointData> promptPoints;
  std::vector<RectangleData> promptBoxes;
  std::vector<vtkSmartPointer<vtkActor2D>> promptPointActors, promptBoxActors;
  std::vector<itk::Point<double, 3>> landmarks, landmarksSecond, landmarksResampled;
  std::array<std::array<vtkSmartPointer<vtkActor>, 10>, 3> landmarkSphere;
  std::array<std::array<std::array<vtkSmartPointer<vtkActor2D>, 10>, 3>, 3> landmarkCircle;  // list, view, slot
  std::array<double, 3> alignCenter{{0, 0, 0}}, alignStart{{0, 0, 0}}, alignEnd{{0, 0, 0}};
  std::array<vtkSmartPointer<vtkActor2D>, 3> alignCenterCircle;
  std::array<double, 3> measureCenter{{0, 0, 0}}, measureLine1End{{0, 0, 0}};
  std::array<std::array<double, 3>, 2> measureLine2{};
  vtkSmartPointer<vtkPolyDataAlgorithm> measureContourSource;
  vtkSmartPointer<vtkActor2D> measureLine1Actor, measureLine2Actor, measureCircleActor;
  std::array<vtkSmartPointer<vtkActor>, 3> measureActor3D;

  // Display rebuilds (they do not render; the mask overlay does).
  void OpenImage(bool resetScrollBars, bool resetVolumeRendering, bool removeSurfaces, bool resetWindowLevel);
  void OpenImageRGB(bool newImage, bool removeSurfaces, bool unused);
  void OpenImageMask();
  void RefreshImage(bool, bool, bool, bool resetWindowLevel);
  void Refresh();
  void Reslice();
  void SetPlanes();
  void ClearPlanes();
  void SetOutline();
  void ClearOutline();
  void HideShowMask();
  void UpdateMaskAlpha();
  void RemoveAllActors();
  // Lookup tables and window/level.
  void GenerateLookUpTableBW();
  void GenerateLookUpTableMask();
  void GenerateLookUpTableMaskAlpha();
  void GenerateLookUpTable(double* range);
  void GenerateLookUpTableHue();
  void GenerateLookUpTableModel();
  void SetWindowLevel(float lower, float upper);
  // Slices, zoom and fit.
  void SetAllSlices();
  void SetSlices1();
  void SetSlices2();
  void SetSlices3();
  void Scroll1();
  void Scroll2();
  void Scroll3();
  void SetScrollbarRange(MyScrollBar* bar, int range);
  void SetScrollbarToolTips(bool alsoViews);
  void Zoom1(float steps);
  void Zoom2(float steps);
  void Zoom3(float steps);
  void Fit2();
  void Fit3();
  void Fit4();
  void FitAll();
  void AutoFit(int mode, float threshold);
  void ViewCenter();
  void ClampVolumeCostToWindow();
  void getMouseWorldPosTopLeft(double* world);
  void getMouseWorldPosTopRight(double* world);
  void getMouseWorldPosBottomLeft(double* world);
  void StopScrollSlices();
  void StopRotateAndScroll();
  // Time points.
  void SetTimepoint(int previous, int next);
  void SetMaskInTimepoint(int t);
  void SetTimepointMask(int t);
  // Compare views of the second image.
  void ResampleSecond();
  void SetCheckerBoard();
  void SetDifference();
  void SetMerged();
  void SetMain();
  // Overlays.
  void DrawCrosshairs();
  void DrawBoxTopLeft();
  void DrawBoxTopRight();
  void DrawBoxBottomLeft();
  void DrawBoxBottomRight();
  itk::ImageRegion<3> GetBoxRegion();
  void SetBox();
  void ShowBox();
  void ShowPixelValues(itk::Index<3> index);
  void MakeAxis2D();
  void MakeAxis3D();
  void UpdateAxis();
  void SetColorLegend();
  void SetScaleLegend();
  void updateShapeOutlines1(vtkSmartPointer<vtkPolyData> mesh);
  void updateShapeOutlines2(vtkSmartPointer<vtkPolyData> mesh);
  void updateShapeOutlines3(vtkSmartPointer<vtkPolyData> mesh);
  void RenderPoints();
  void RenderRectangles();
  void RemoveAllPoints();
  void RemoveAllRectangles();
  void ClearPoints();
  void ClearRectangles();
  void removeRectangle();
  void DrawLandmarks();
  void RemoveLandmarks();
  void SetCircle(vtkActor2D* actor, float x, float y, float z, vtkRenderer* target, unsigned char r,
                 unsigned char g, unsigned char b);
  void RenderMeasurements();
  void RemoveMeasurements();
  void DrawCircle(double cx, double cy, double radius);
  using wxFrame::Refresh;
  // Shared per-view steps behind the numbered operations (view 0, 1, 2 = views 1, 2, 3).
  void SetSlicesOf(int v);
  void ScrollOf(int v);
  void OnScrollOf(int v);
  void ZoomView(int v, float steps);
  void FitView(int v);
  void MouseWorldPosition(int v, double* world);
  void ShowMaskInView(int v);
  void InstallWindowModifiedObserver();
  void ShowCompareImage(ImageType* shown);
  void DrawBoxOf(int v);
  void ShapeOutlineOf(int v, vtkPolyData* mesh);
  std::array<double, 2> PromptDisplayPoint(const itk::Index<3>& index);
  float savedMaskOpacity = 0.4f;
  vtkSmartPointer<vtkTrivialProducer> colorSource;  // the colour image data as a pipeline source
  // Handlers of the slice scroll bars and the strip buttons of the display.
  void OnScroll1(wxScrollEvent& event);
  void OnScroll2(wxScrollEvent& event);
  void OnScroll3(wxScrollEvent& event);
  void OnScrollChanged(wxScrollEvent& event);
  void OnHideMask1(wxCommandEvent& event);
  void OnHideMask2(wxCommandEvent& event);
  void OnHideMask3(wxCommandEvent& event);
  void OnSetMagnifyCursor(wxCommandEvent& event);

  // Worker threads hand their results to the GUI thread through this link;
  // the close cuts it, so late replies touch nothing.
  std::shared_ptr<GuiLink> guiLink = std::make_shared<GuiLink>(this);

  // ---- Configuration file "init.ini" (ConfigFile.cpp) ----
  // The 3D camera and the slice views as the store-view command keeps them.
  struct StoredView {
    std::array<double, 3> viewUp{{0, 0, 0}}, position{{0, 0, 0}}, focus{{0, 0, 0}};
    std::array<std::array<double, 3>, 3> sliceFocus{};  // focal points of views 1, 2, 3
    std::array<double, 3> scale{{0, 0, 0}};             // parallel scales of views 1, 2, 3
    std::array<int, 3> thumb{{0, 0, 0}};                // slice positions of views 1, 2, 3
  };
  StoredView storedView;
  // Values read for keys whose control this window does not have; written back unchanged.
  std::map<std::string, std::string> configurationKept;
  bool configurationWriteFailureReported = false;
  // Writes the whole file; false (and one message in the pane) when it could not be written.
  bool WriteInit();
  void ReadInitView();
  std::vector<ConfigLine> CurrentConfiguration();
  bool ApplyConfigurationLine(const ConfigLine& line, bool storedViewOnly);
  bool ReadConfiguration(bool storedViewOnly);

  // ---- Tool pages and their visibility (ToolPages.cpp) ----
  struct ToolPage {
    int menuId;
    MyNotebook* notebook;
    wxWindow* page;
    const char* title;
  };
  std::vector<ToolPage> ToolPages();
  int shownImage = 0;  // image notebook: 0 "Main", 1 "Secondary", 2 "Resampled"
  void ShowToolPage(int menuId, bool show, bool withPageEvent);
  void ShowOutputPanel(bool show, bool withPageEvent);
  // A page key of the configuration file: the page and its View-menu item change together.
  void ApplyPageSetting(int menuId, bool on);
  void TogglePageFromMenu(int menuId);
  void SetPanels();
  void OnSelectQCTPanel(wxCommandEvent& event);
  void OnSelectSegmentPanel(wxCommandEvent& event);
  void OnSelectHistologyPanel(wxCommandEvent& event);
  void OnSelectTilingPanel(wxCommandEvent& event);
  void OnSelectRegisterPanel(wxCommandEvent& event);
  void OnSelectViewPanel(wxCommandEvent& event);
  void OnSelectInfoPanel(wxCommandEvent& event);
  void OnSelectArtificialIntelligencePanel(wxCommandEvent& event);
  void OnSelectMeasurePanel(wxCommandEvent& event);
  void OnOutputPanel(wxCommandEvent& event);
  void OnMainTabChange(wxBookCtrlEvent& event);
  void OnTabChange(wxBookCtrlEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnResizeCollpane(wxCommandEvent& event);
  void PointGreyConnectorAt(ImageType* source);
  void PointMaskConnectorAtMask();
  void ApplyDisplayRange(const std::array<float, 2>& range);

  // ---- Worker threads and closing (WorkerThread.cpp, Closing.cpp) ----
  // Registration thread slots; a slot owns its thread, which is stopped and joined before the slot empties.
  std::array<std::unique_ptr<WorkerThread>, 2> rigidThreads;
  std::array<std::unique_ptr<WorkerThread>, 3> deformableThreads;
  bool rigidRegistration = false;  // the running registration is the rigid stack alignment
  bool workerEventsBound = false;
  // Set by edits that are not saved yet; closing then asks first.
  bool unsavedChanges = false;
  void StopThread(std::unique_ptr<WorkerThread>* slot);
  // Binds the two worker-thread events, once however often it is called.
  void BindWorkerThreadEvents();
  void OnMyMessageEvent(wxThreadEvent& event);
  void OnThreadFinishedEvent(wxCommandEvent& event);

  // ---- Opening and saving images, masks and time series (HandleFileIO.cpp) ----
  // The handlers ask for the file, then call the step that does the work, so
  // that the steps can run without a dialog. Openers read into locals and
  // replace the image set only after the file was read; every opener and
  // writer returns whether it succeeded and reports its own failure.
  using ShortImageType = itk::Image<short, 3>;
  wxString lastImagePath, lastDialogPath, lastMaskPath;
  FileQuestions fileQuestions;  // set by tests to answer without dialogs
  wxString ChooseFile(const wxString& title, const wxString& defaultName, const wxString& wildcard, bool save);
  wxString ChooseFolder(const wxString& title);
  int AskChoice(const wxString& caption, const wxString& message, const wxArrayString& choices);
  bool AskConfirm(const wxString& caption, const wxString& message);
  void ShowErrorBox(const wxString& caption, const wxString& message);
  MaskCombine AskMaskCombine();
  void ReportFileError(const wxString& message);

  void OnOpen(wxCommandEvent& event);
  void OnDropFiles(wxDropFilesEvent& event);
  void OnOpenMask(wxCommandEvent& event);
  void OnOpenColorVolume(wxCommandEvent& event);
  void OnSaveVolume(wxCommandEvent& event);
  void OnSaveMask(wxCommandEvent& event);
  void OnSaveResampledVolume(wxCommandEvent& event);
  void OnSaveColorVolume(wxCommandEvent& event);
  void OnSaveImageSequence(wxCommandEvent& event);
  void OnSaveTimeSequence(wxCommandEvent& event);
  void OnSaveTimeSequenceMask(wxCommandEvent& event);
  // What the commands do once the file is chosen.
  bool OpenImagePath(const wxString& path);
  bool OpenMaskPath(const wxString& path);
  bool OpenColorVolumePath(const wxString& path);
  bool ExportTimeSeries(const wxString& basePath, bool masks);

  bool OpenFile(wxString path);
  bool OpenFile4D(wxString path);
  // Used by the time-series openers only; defined beside them.
  template <typename TSeries, typename TFrame>
  bool ReadSeriesAndFirstFrame(const wxString& path, typename TSeries::Pointer& series,
                               typename TFrame::Pointer& first);
  bool OpenColorFile(wxString path);
  bool OpenColorFile4D(wxString path);
  bool OpenAsRGB(wxString path);
  bool OpenFloatAsRGB(wxString path);
  bool OpenImageFromFile(wxString path, ShortImageType* target);
  ImageType::Pointer CorrectOrientation(ImageType::Pointer volume);
  MaskType::Pointer CorrectOrientation(MaskType::Pointer volume);
  RGBImageType::Pointer CorrectOrientation(RGBImageType::Pointer volume);
  bool AddMask(wxString path);
  bool FeedMask(MaskType::Pointer newMask);
  bool SaveVolume(ImageType* volume, Image4DType* series, wxString path);
  bool SaveColorVolume(wxString path);
  bool SaveMask(wxString path);
  bool SaveImageSequence(wxString folder, ImageType::Pointer volume);
  bool SaveImageSequenceRGB(wxString folder, RGBImageType::Pointer volume);
  bool SaveTimeSequence(wxString folder, wxString base, wxString extension);
  bool SaveTimeSequenceMask(wxString folder, wxString base, wxString extension);

  // ---- Working in the views: keys, animation, layout, toggles, snapshots, Clear, looks ----
  // Keyboard (HandleKeyboard.cpp); the application's key filter routes here.
  bool heldErase = false;  // 'Z' held: painting erases
  void OnKeyDownGlobal(wxKeyEvent& event);
  void OnKeyDownTopLeft(wxKeyEvent& event);
  void OnKeyDownTopRight(wxKeyEvent& event);
  void OnKeyDownBottomLeft(wxKeyEvent& event);
  void OnKeyDownBottomRight(wxKeyEvent& event);
  void OnKeyUpBottomRight(wxKeyEvent& event);
  bool IsMouseInsideAnyVTKWindow();
  void SliceViewKey(int v, int keyCode);
  void View3DKeyPressed(int keyCode);
  void SelectLabelEntry(int entry);

  // Animation timer and playback (HandleAnimation.cpp).
  bool timedRecording = false;  // a speech recording of limited length runs
  bool inTimerTick = false;     // a tick is under way; ticks that arrive meanwhile are skipped
  std::array<int, 3> scrollEndPause{{0, 0, 0}};
  std::chrono::steady_clock::time_point previousTick = std::chrono::steady_clock::now();
  // One rotation step of the 3D view for the time since the previous tick;
  // the 3D view's mouse-move handler calls this while rotation is on.
  void RotateStep();
  int TimePlaybackPeriod();
  int SlicePlaybackPeriod();
  void SetPlayToggle(MyBitmapToggleButton* toggle, bool playing, const wxString& stoppedTip);
  void OnScrollTimeChanged(wxScrollEvent& event);
  void OnScrollTime(wxCommandEvent& event);
  void OnScrollSlices1(wxCommandEvent& event);
  void OnScrollSlices2(wxCommandEvent& event);
  void OnScrollSlices3(wxCommandEvent& event);
  void ScrollSlicesOf(int v);
  void OnRotate(wxCommandEvent& event);

  // Layout, standard and oblique views, display toggles, colour scheme, compare views (HandleViews.cpp).
  bool setCenterMode = false;
  double focalDisk = 20.0;
  vtkSmartPointer<vtkRenderWindow> fullscreenWindow;
  vtkSmartPointer<vtkRenderWindowInteractor> fullscreenInteractor;
  void MaximizeView(int v);
  void OnFullscreen1(wxCommandEvent& event);
  void OnFullscreen2(wxCommandEvent& event);
  void OnFullscreen3(wxCommandEvent& event);
  void OnFullscreen4(wxCommandEvent& event);
  void OnSetFullscreen(wxCommandEvent& event);
  void OnFullScreen(wxCommandEvent& event);
  void OnToggleView(wxCommandEvent& event);
  void OnSliceView(wxCommandEvent& event);
  void OnDrawCrosshairs1(wxCommandEvent& event);
  void OnDrawCrosshairs2(wxCommandEvent& event);
  void OnDrawCrosshairs3(wxCommandEvent& event);
  void CrosshairToggleOf(int v);
  void OnUpdateShapeOutlines1(wxCommandEvent& event);
  void OnUpdateShapeOutlines2(wxCommandEvent& event);
  void OnUpdateShapeOutlines3(wxCommandEvent& event);
  void ShapeToggleOf(int v);
  void OnShowShape(wxCommandEvent& event);
  void OnFit1(wxCommandEvent& event);
  void OnFit2(wxCommandEvent& event);
  void OnFit3(wxCommandEvent& event);
  void OnFit4(wxCommandEvent& event);
  void OnSetCenter(wxCommandEvent& event);
  void OnSetPlanes(wxCommandEvent& event);
  void OnSetProjection(wxCommandEvent& event);
  void OnSetDOF(wxCommandEvent& event);
  void OnChangeLineThickness(wxCommandEvent& event);
  void OnUpdateShape(wxCommandEvent& event);
  void OnSetColorScheme(wxCommandEvent& event);
  void OnSetResampled(wxCommandEvent& event);
  void OnSetCheckerBoard(wxCommandEvent& event);
  void OnSetDifference(wxCommandEvent& event);
  void OnSetMerged(wxCommandEvent& event);
  bool ResampledPageShown();

  // Snapshots (HandleGUI.cpp) and slice pictures (HandleSliceWriter.cpp).
  void OnTakeSnapshot1(wxCommandEvent& event);
  void OnTakeSnapshot2(wxCommandEvent& event);
  void OnTakeSnapshot3(wxCommandEvent& event);
  void OnTakeSnapshot(wxCommandEvent& event);
  // Saves what view v (0 to 3) shows as a PNG file the user names; false when nothing was written.
  bool TakeSnapshotOf(int v);
  // The slice view v shows, cut out of the shown volume and, when a mask is shown, the mask.
  struct ViewSlices {
    itk::Image<float, 2>::Pointer grey;
    itk::Image<RGBPixelType, 2>::Pointer colour;
    itk::Image<unsigned char, 2>::Pointer mask;
  };
  ViewSlices CutViewSlices(int v);
  void OnShowSliceWriter1(wxCommandEvent& event);
  void OnShowSliceWriter2(wxCommandEvent& event);
  void OnShowSliceWriter3(wxCommandEvent& event);
  void ShowSliceWriterOf(int v);

  // Clearing all data (HandleClear.cpp): only an explicit Yes clears.
  void OnMinimalclear(wxCommandEvent& event);
  void ClearAfterAnswer(int answer);
  void Minimalclear();

  // Light and dark looks (HandleLooks.cpp).
  bool darkMode = false;
  wxColour savedTextBackground, savedTextForeground, savedComboBackground, savedComboForeground,
      savedSpinBackground, savedSpinForeground, savedOtherBackground, savedOtherForeground;
  void GetBackgroundColours(wxWindow* window);
  void SetDarkMode(wxWindow* window);
  void SetLightMode(wxWindow* window);
  void OnDarkMode(wxCommandEvent& event);

private:
  // Steps the openers share: the emptied image set, the slice-view mode.
  void ReleaseImageSet();
  void ResetSliceViewMode();
  void ShowTimePanel(int frames);
  void PrepareForNewImage();
  bool InstallMask(MaskType::Pointer newMask);
  bool InstallColourVolume(RGBImageType::Pointer loaded, const wxString& path);
  bool ExportFrames(const std::string& folder, const std::string& base, const std::string& extension, bool masks);
  void SetStatusAndGauge(const wxString& status1, const wxString& status2, float gauge);
  void LoadPictures();
  void SetIcons();
  void CreateMenus();
  void CreateStatusBarWithGauge();
  void CreateToolWindows();
  void BuildSliceViewStrip(int view);
  void Build3DViewStrip();
  MyBitmapButton* AddStripButton(wxPanel* strip, wxSizer* group, int id, const wxBitmap& picture,
                                 const wxString& tooltip, int border);
  MyBitmapToggleButton* AddStripToggle(wxPanel* strip, wxSizer* group, int id, const wxBitmap& picture,
                                       const wxString& tooltip, bool pressed);

  wxDECLARE_EVENT_TABLE();
};
