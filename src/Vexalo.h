#pragma once
// The application object and the main window, which owns the state of the whole run.

#include <itkImage.h>
#include <itkRGBPixel.h>

#include "DisplayRebuild.h"
#include "ImageConnector.h"
#include "SecondScan.h"

#include <itkImageDuplicator.h>
#include <itkImageRegion.h>
#include <itkIndex.h>
#include <itkPoint.h>

#include <vtkActor.h>
#include <vtkActor2D.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkColorTransferFunction.h>
#include <vtkImageActor.h>
#include <vtkImageBlend.h>
#include <vtkImageClip.h>
#include <vtkImageInterpolator.h>
#include <vtkImageMapToColors.h>
#include <vtkImageProperty.h>
#include <vtkImageResliceMapper.h>
#include <vtkImageSlice.h>
#include <vtkLookupTable.h>
#include <vtkMatrix4x4.h>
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
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Configuration.h"
#include "FileQuestions.h"
#include "GuiLink.h"
#include "Orientation.h"
#include "SourceFacts.h"
#include "RegistrationThreads.h"
#include "WorkerThread.h"
#include "AiTypes.h"

#define VEXALO_VERSION_TEXT "2.0.2"

struct ChildFailure;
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
struct TileRaster;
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
class MeshProcessing;
class CrossSection;
class CorticalMeasurements;
class Converter;
class AverageImages;
class VoiceRecorder;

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
  // The second scan in the type its file stores (SecondScan.h).
  SecondScan imageSecond;
  ImageType::Pointer imageResampled, imageCheckerBoard, imageDifference, imageMerged;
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
  // Window/level of a DXA display; no page shows the two fields, and no view
  // shows a DXA image through a connector of its own, so they stay null until
  // such a display creates them.
  vtkSmartPointer<vtkLookupTable> lookupTableDXA;
  wxTextCtrl* dxaLevelText = nullptr;
  wxTextCtrl* dxaWidthText = nullptr;
  std::unique_ptr<ImageConnector<ImageType>> connectorDXA;
  vtkSmartPointer<vtkColorTransferFunction> greyTransferFunction;
  vtkSmartPointer<vtkImageMapToColors> greyColorMap, maskColorMap;
  vtkSmartPointer<vtkImageBlend> sliceBlend;
  vtkSmartPointer<vtkImageInterpolator> sliceInterpolator;
  std::array<vtkSmartPointer<vtkPlane>, 3> slicePlane;
  // The slab of view v's image (or image and mask) that its slice and its
  // plane in the 3D view both draw: with the one blend behind every view,
  // each mapper's request of another slab would blend that slab anew.
  std::array<vtkSmartPointer<vtkImageClip>, 3> sliceSlab;
  std::array<vtkSmartPointer<vtkImageResliceMapper>, 3> sliceMapper, planeMapper;
  std::array<vtkSmartPointer<vtkImageProperty>, 3> sliceProperty;
  std::array<vtkSmartPointer<vtkImageSlice>, 3> sliceActor, planeActor;
  std::array<vtkSmartPointer<vtkCamera>, 3> sliceCamera;
  vtkSmartPointer<vtkCamera> camera3D;
  vtkSmartPointer<vtkActor> outlineActor;
  vtkSmartPointer<vtkWorldPointPicker> picker;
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
  void OpenImage(Rebuild options);
  void OpenImageRGB(Rebuild options);
  void OpenImageMask();
  // Shows the colour volume through a new colour connector and renders.
  void SetRBGImage();
  void RefreshImage(bool resetWindowLevel);
  void Refresh();
  void Reslice();
  // The volume rendering is cut at the oblique plane: an oblique view is shown
  // and the settings window's "Clip volume in oblique view" is ticked.
  bool ClipsVolumeAtObliqueCut() const;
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
  void SetWindowLevelDXA(float lower, float upper);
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
  // Compare views of the second image. Each whole-volume pass runs beside
  // the window under a progress window whose Cancel leaves the images, the
  // flags and the pages as they were. ResampleSecond is false when the
  // resampling was refused for want of memory, failed or was cancelled.
  bool ResampleSecond();
  void SetCheckerBoard();
  void SetDifference();
  void SetMerged();
  void SetMain();
  // The compare image the Register page's choice names: the resampled image,
  // or its checkerboard, difference or merge, made when it is not ready; null
  // when it cannot be made.
  ImageType* ChosenCompareImage();
  // Brings the "Resampled" page forward, adding it when missing, and shows
  // the chosen compare image there.
  void ShowResampledPage();
  // Lets the resampled image go with its page: the views, when they showed
  // it, show the second image (or the main one without it).
  void DropResampledPage();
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
  // The world point under `screen` (a point of the screen) in slice view v.
  void MouseWorldPosition(int v, const wxPoint& screen, double* world);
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
  // The grey connector at the second scan, in the type it is held in.
  void PointGreyConnectorAtSecondScan();
  void PointMaskConnectorAtMask();
  void ApplyDisplayRange(const std::array<float, 2>& range);

  // ---- Worker threads and closing (WorkerThread.cpp, Closing.cpp) ----
  // Registration thread slots; a slot owns its thread, which is stopped and joined before the slot empties.
  std::array<std::unique_ptr<WorkerThread>, 2> rigidThreads;
  std::array<std::unique_ptr<WorkerThread>, 3> deformableThreads;
  bool rigidRegistration = false;  // the running registration is the rigid stack alignment
  // The deformation pass of the histology stack (HandleDeformationPass.cpp):
  // its thread, and whether the next finished event ends it.
  std::unique_ptr<WorkerThread> deformationPassThread;
  bool deformationPass = false;
  // Starts the pass with the page's deformable "Levels:" text and "cumulative"
  // box; false, having said why, when it could not start.
  bool ApplyDeformationsThread();
  // GUI thread, after the pass's finished event: resamples the stack and
  // shows it again, if it is still the colour volume the pass started on.
  void FinishDeformationPass();
  // The colour volume a running deformation pass or denoising belongs to;
  // their results go into no other volume.
  RGBImageType::Pointer stackUnderWork;
  bool workerEventsBound = false;
  // Set by edits of the image or of the mask that are not saved yet and
  // cleared by saving that data or letting it go; closing asks first while
  // either is set.
  bool unsavedImage = false, unsavedMask = false;
  bool UnsavedChanges() const { return unsavedImage || unsavedMask; }
  // A command that lets the event loop run on its way (safe yields) holds
  // the command gate for the main window while it works, as every long step
  // does (BusyOperation.cpp). Meanwhile no other command runs, the timers'
  // steps are skipped and the work handed over by worker threads and
  // servers waits, since it could change the image set under the command.
  struct BusyOperation {
    explicit BusyOperation(MyFrame& frame);
    ~BusyOperation();
    BusyOperation(const BusyOperation&) = delete;
    BusyOperation& operator=(const BusyOperation&) = delete;
    MyFrame& frame;
    std::string key;
  };
  // Whether work is running: the command gate is held for the main window
  // (a long step, a read, a question of the program, an image replaced).
  bool InBusyOperation() const;
  // Reads in the reader process wait through this window's event loop
  // (ReadWaiting.cpp), from the constructor until the destructor.
  void WaitForReadsThroughTheWindow();
  void StopWaitingForReads();
  // Runs work now, or once the gate has opened again; never after the
  // window has begun to close.
  void WhenNotBusy(std::function<void()> work);
  void StopThread(std::unique_ptr<WorkerThread>* slot);
  // Binds the two worker-thread events, once however often it is called.
  void BindWorkerThreadEvents();
  void OnMyMessageEvent(wxThreadEvent& event);
  void OnThreadFinishedEvent(wxCommandEvent& event);
  // The whole-stack denoising thread (HandleHistologyDenoising.cpp): it works
  // on a copy of the colour volume, which comes back after its finished event.
  std::unique_ptr<WorkerThread> denoiseThread;
  // False, with the reason printed, when no stack or work folder is set or a run is under way.
  bool StartDenoiseThread();
  void CommitDenoisedStack();

  // ---- Opening and saving images, masks and time series (HandleFileIO.cpp) ----
  // The handlers ask for the file, then call the step that does the work, so
  // that the steps can run without a dialog. Openers read into locals and
  // replace the image set only after the file was read; every opener and
  // writer returns whether it succeeded and reports its own failure.
  using ShortImageType = itk::Image<short, 3>;
  wxString lastImagePath, lastDialogPath, lastMaskPath;
  // The folder chosen last; the folder dialogs start there (else in the working folder).
  wxString lastFolder;
  // The grids the shown volume and series were read in, so that what is saved
  // from them goes back into the grid of their file.
  SourceGrid sourceGrid, seriesSourceGrid;
  // What the file of the shown image said of its voxel type, codes and
  // units, so that saves write them again; kept through crops, filters and
  // resamplings, which keep the image's place.
  SourceFacts sourceFacts;
  // The Frame of Reference UID of the shown DICOM image; empty for other images.
  std::string imageFrameOfReference;
  // The files of the DICOM series the shown image was read from (one for a
  // multi-frame file); empty for other images. A Segmentation refers to them.
  std::vector<std::string> imageDicomFiles;
  // Set while a command the user gave runs: its failures also go into a message box.
  int userCommands = 0;
  struct UserCommand {
    explicit UserCommand(MyFrame& frame) : frame(frame) { ++frame.userCommands; }
    ~UserCommand() { --frame.userCommands; }
    UserCommand(const UserCommand&) = delete;
    UserCommand& operator=(const UserCommand&) = delete;
    MyFrame& frame;
  };
  FileQuestions fileQuestions;  // set by tests to answer without dialogs
  wxString ChooseFile(const wxString& title, const wxString& defaultName, const wxString& wildcard, bool save);
  // A folder to open from, or (save) one to write into, which the dialog can create.
  wxString ChooseFolder(const wxString& title, bool save = false);
  // Asked before unsaved edits are replaced by something opened; true to go on.
  bool MayDiscardUnsaved();
  // Held through one open, from before its first read: the question about
  // unsaved edits is asked when it is made, so that a No reads nothing, and
  // not again by the steps inside it. Leaving the open ends the agreement.
  class OpenAgreement {
  public:
    explicit OpenAgreement(MyFrame& frame) : frame(frame), outer(frame.discardAgreed)
    {
      agreed = frame.MayDiscardUnsaved();
      frame.discardAgreed = agreed;
    }
    ~OpenAgreement() { frame.discardAgreed = outer; }
    OpenAgreement(const OpenAgreement&) = delete;
    OpenAgreement& operator=(const OpenAgreement&) = delete;
    explicit operator bool() const { return agreed; }

  private:
    MyFrame& frame;
    bool outer;
    bool agreed = false;
  };
  bool discardAgreed = false;  // within an open whose question was answered Yes
  int AskChoice(const wxString& caption, const wxString& message, const wxArrayString& choices);
  // True for OK or Yes. `style` gives the buttons, the default answer and the icon.
  bool AskConfirm(const wxString& caption, const wxString& message, long style = wxOK | wxCANCEL | wxICON_QUESTION);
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
  void OnOpenDXA(wxCommandEvent& event);
  void OnSaveContourMask(wxCommandEvent& event);
  // What the commands do once the file is chosen.
  bool OpenDXAFile(wxString path, float factor);
  // The mask's outlines on the slice of view 3, as GeoJSON polygons.
  bool SaveContourMask(const wxString& path);
  bool OpenImagePath(const wxString& path);
  bool OpenMaskPath(const wxString& path);
  bool OpenColorVolumePath(const wxString& path);
  bool ExportTimeSeries(const wxString& basePath, bool masks);

  bool OpenFile(wxString path);
  bool OpenFile4D(wxString path);
  // Used by the time-series openers only; defined beside them.
  template <typename TSeries, typename TFrame>
  bool ReadSeriesAndFirstFrame(const wxString& path, typename TSeries::Pointer& series,
                               typename TFrame::Pointer& first, SourceGrid& grid, SourceFacts* facts = nullptr);
  bool OpenColorFile(wxString path);
  bool OpenColorFile4D(wxString path);
  // A scalar file of four axes whose fourth holds the colour channels, shown
  // as the colour volume: values read as bytes, or as floats truncated to
  // their low byte. No command calls them; the File menu opens such files as
  // time series.
  bool OpenAsRGB(wxString path);
  bool OpenFloatAsRGB(wxString path);
  // Fills `target` (which keeps its identity and direction) with the file's
  // voxels as signed 16-bit values; false, reported, with the target as it
  // was, when the file cannot be read. No command calls it.
  bool OpenImageFromFile(wxString path, ShortImageType* target);
  ImageType::Pointer CorrectOrientation(ImageType::Pointer volume);
  SecondScan CorrectOrientation(SecondScan volume);
  MaskType::Pointer CorrectOrientation(MaskType::Pointer volume);
  RGBImageType::Pointer CorrectOrientation(RGBImageType::Pointer volume);
  bool AddMask(wxString path);
  bool FeedMask(MaskType::Pointer newMask);
  bool SaveVolume(ImageType* volume, Image4DType* series, wxString path);
  bool SaveColorVolume(wxString path);
  bool SaveMask(wxString path);
  // Batch conversion: a DICOM folder and two mask files in, a volume file and
  // a mask file out. Stops at the first step that fails.
  bool ReadWrite(wxString dicomFolder, wxString firstMask, wxString secondMask, wxString volumeOut,
                 wxString maskOut);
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
  double frameDrawMs = 0.0;     // how long an animation frame takes to draw, in milliseconds (0: not measured yet)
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
  void OnSetCompareImage(wxCommandEvent& event);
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
  // The window emptied, drawing nothing; Minimalclear then draws it once.
  void ClearToEmpty();
  // Drops every display object that still holds an image, a mask or a copy of them.
  void ReleaseDisplayedVolumes();

  // Light and dark looks (HandleLooks.cpp).
  bool darkMode = false;
  wxColour savedTextBackground, savedTextForeground, savedComboBackground, savedComboForeground,
      savedSpinBackground, savedSpinForeground, savedOtherBackground, savedOtherForeground;
  void GetBackgroundColours(wxWindow* window);
  void SetDarkMode(wxWindow* window);
  void SetLightMode(wxWindow* window);
  void OnDarkMode(wxCommandEvent& event);

  // ---- Mask editing (MaskEditing.cpp, HandlePaint.cpp, UndoStack.cpp, HandleThresholds.cpp, MaskCleaning.cpp, MaskInterpolation.cpp) ----
  // Label list and the label mask.
  // An empty mask on the shown grid, and an empty mask series beside it for
  // a time series. `zeros`, when given, is that empty mask, made already
  // (beside the window, as a large one takes a while to fill).
  void MakeEmptyMask(MaskType::Pointer zeros = nullptr);
  void SetNumberOfLabels(int n);
  void NextLabel();
  void PreviousLabel();
  void GetMask();
  void AddImageMask();
  itk::ImageDuplicator<MaskType>::Pointer maskDuplicator;  // the copy that thresholding and growing tools make

  // Paint planes: per-view 2D label images that the brush and the threshold
  // previews edit (view 1 x-z at slice[0], view 2 y-z at slice[1], view 3 x-y at slice[2]).
  // The bool argument is not read.
  void MaskToPaintPlaneAll(bool unused);
  void PaintPlaneToMask1(bool unused);
  void PaintPlaneToMask2(bool unused);
  void PaintPlaneToMask3(bool unused);
  std::array<vtkSmartPointer<vtkImageData>, 3> paintPlane;
  std::array<vtkSmartPointer<vtkImageMapToColors>, 3> paintColorMap;
  vtkSmartPointer<vtkImageResliceMapper> paintMapper3;  // the interpolation check also sets its interpolator
  vtkSmartPointer<vtkImageInterpolator> paintInterpolator;
  // Preview slices of the threshold windows, built while adjustingThresholds is on.
  std::array<itk::Image<float, 2>::Pointer, 3> previewSlice;
  std::array<itk::Image<RGBPixelType, 2>::Pointer, 3> previewSliceRGB;
  void UpdatePreviewSlices();
  bool labelRegionMode = false;  // "Change label of selected region" waits for its click

  // Brush painting: the stroke view is the one whose flag is set; the brush
  // position is lastBrushIndex ((-1, -1, -1) = none), strokeInProgress the stroke-active flag.
  std::array<bool, 3> strokeView{{false, false, false}};
  // Writes view v's paint plane into the mask; the first write of a stroke in
  // progress takes the stroke's one undo step first.
  void CommitPaintPlane(int v);
  void PaintAt(wxPoint screenPoint);
  // The same with the buttons as given: a press or a release handled after
  // the pointer has moved on paints where it happened.
  void PaintAt(wxPoint screenPoint, const wxMouseState& buttons);
  void Paint();
  void OnIdle(wxIdleEvent& event);  // bound when painting starts, unbound by StopPaint
  float pDistance(float px, float py, float x1, float y1, float x2, float y2);

  // Brush geometry and cursors.
  std::array<float, 3> paintRadius{{0, 0, 0}};  // world units, views 1 to 3
  // Half-extents in voxels: view 1 (x, z), view 2 (y, z), view 3 (x, y).
  std::array<std::array<int, 2>, 3> brushHalfExtent{};
  wxCursor brushCursor, outlineCursor, fillCursor;
  void SetPaintRadius();
  void MakeSphereCursor();
  void MakeCursors();
  using wxFrame::SetCursor;
  void SetCursor();  // the cursor of the active tool on views 1 to 3 and as the global cursor

  // Ends every slice-view tool mode and hands the mask back to the regular overlay.
  void StopPaint();

  // Undo stack of at most ten snapshots within a byte budget (UndoStack.cpp).
  // Flags: image, colour image, mask, meshes, painted planes.
  void SaveForUndo(bool image, bool colourImage, bool maskFlag, bool meshes, bool planes);
  // SaveForUndo of the grey volume (and its series, and with `withMask` the
  // mask), packed on a worker while `progress` answers and moves from step
  // `from` to `to`: the packing only reads the volumes. False when Cancel was
  // pressed meanwhile: the half-made step is dropped and the unsaved marks
  // are as they were.
  bool SaveGreyForUndoBeside(class CancelProgress& progress, int from, int to, bool withMask = false);
  // Called on the thread that packs the grey volume of an undo step (tests).
  static std::function<void()> packingGrey;
  // Bytes that SaveForUndo with these flags would copy.
  size_t SnapshotBytes(bool image, bool colourImage, bool maskFlag, bool meshes, bool planes) const;
  void OnUndo(wxCommandEvent& event);
  void ClearUndo();
  int UndoCount() const;
  // The volumes that a command may change in place, to be put back at a Cancel.
  enum class InPlacePart { Mask, MaskSeries, Colour, Grey };
  // What a Cancel puts back of a command that changes a part in place, taken
  // after the command's own SaveForUndo and before its first change: that
  // undo step when it holds the part (Restore then drops it, the change being
  // gone), or else a copy of the part made here. Without memory for the copy
  // it is not Ready, and the command fails before it changes anything.
  class RestorePoint {
  public:
    RestorePoint(MyFrame& frame, InPlacePart part);
    bool Ready() const { return ready; }
    // The part as it was; false when it cannot be put back (it has been
    // replaced by a volume of another size).
    bool Restore();

  private:
    MyFrame& frame;
    InPlacePart part;
    bool ready = true;
    std::vector<unsigned char> copy;
  };
  // Whether the newest undo step is the one the last SaveForUndo kept, with the part in it.
  bool NewestStepHolds(InPlacePart part) const;
  // The part put back from that step, which is then dropped; false, with nothing changed, when it cannot be.
  bool RestoreFromNewestStep(InPlacePart part);
  bool snapshotInProgress = false;
  bool lastSnapshotKept = false;  // whether the last SaveForUndo kept its step
  std::shared_ptr<class UndoStack> undoStack;  // made on first use

  // Per-label threshold table (entry i = label i + 1) and the priority order labelOrder.
  void SetLabelOnTop(unsigned char label);
  void OverwriteThresholds();
  void ConnectThresholds();
  void ConnectThresholdsRGB();
  void ApplyThresholds();
  void PaintThreshold();
  void Thresholding(float lower, float upper, bool a, bool b, bool c);
  void ApplyThresholdsRGB();
  void PaintThresholdRGB();
  // Lightness (0 to 1) of every voxel of the colour volume, made beside the
  // window for a tool that needs it as an image; null without a colour volume.
  ImageType::Pointer MakeLightnessImage();
  void UpdateHueLightnessRange(itk::Index<3> index, float& lightLow, float& lightHigh, float& hueLow, float& hueHigh);
  void AddToRGBThresholds(int label, float hueLow, float hueHigh, float lightLow, float lightHigh);
  void RemoveFromRGBThresholds(int label, float hueLow, float hueHigh, float lightLow, float lightHigh);
  void OnSwitchLabel(wxCommandEvent& event);
  void SetLabelInRegion(float value);
  void SetLabelInRegionRGB(RGBPixelType colour);

  // Slice and time interpolation of the mask.
  void InterpolateMaskXY(int label);
  void InterpolateMaskXZ(int label);
  void InterpolateMaskYZ(int label);
  // Fills one slice of the label from the nearest labelled slices below and above;
  // plane 0 axial (slice along z), 1 coronal (along y), 2 sagittal (along x). False when one is missing.
  bool InterpolateMaskSlice(int label, int plane, int sliceIndex);
  void InterpolateMask4D(int t);
  void InterpolateAllMasks4D();

  // Mask cleaning.
  void CleanMasks(MaskType::Pointer target, int n, float ratio);
  void KeepLargest(MaskType::Pointer target, unsigned char label);
  void GrowMask();
  int CountPixels(itk::Image<unsigned int, 3>::Pointer labels);
  void SetAISegmentationOptions();
  void FillAllHoles(MaskType::Pointer target, int n);
  void AddBorder(MaskType::Pointer target);
  void AddBorder(float value);
  void RemoveSmallRegions(MaskType::Pointer target, int n);
  void CleanMasksKidney(MaskType::Pointer target, int unused);
  void getROI(ImageType::Pointer volume);
  itk::LightObject::Pointer dilateFilter;  // the last binary dilation of GrowMask or getROI

  // ---- Slice-view mouse interaction (HandleMouse.cpp, HandleMouse.h, MouseGestures.cpp) ----
  // Handlers of slice views 1, 2, 3; each family forwards to the per-view routine below it.
  void OnLeftMouseDown1(wxMouseEvent& event);
  void OnLeftMouseDown2(wxMouseEvent& event);
  void OnLeftMouseDown3(wxMouseEvent& event);
  void OnRightMouseDown1(wxMouseEvent& event);
  void OnRightMouseDown2(wxMouseEvent& event);
  void OnRightMouseDown3(wxMouseEvent& event);
  void OnMiddleMouseDown1(wxMouseEvent& event);
  void OnMiddleMouseDown2(wxMouseEvent& event);
  void OnMiddleMouseDown3(wxMouseEvent& event);
  void OnMouseWheel1(wxMouseEvent& event);
  void OnMouseWheel2(wxMouseEvent& event);
  void OnMouseWheel3(wxMouseEvent& event);
  void OnMouseMove1(wxMouseEvent& event);
  void OnMouseMove2(wxMouseEvent& event);
  void OnMouseMove3(wxMouseEvent& event);
  void OnLeftMouseUp1(wxMouseEvent& event);
  void OnLeftMouseUp2(wxMouseEvent& event);
  void OnLeftMouseUp3(wxMouseEvent& event);
  void OnRightMouseUp1(wxMouseEvent& event);
  void OnRightMouseUp2(wxMouseEvent& event);
  void OnRightMouseUp3(wxMouseEvent& event);
  void OnMiddleMouseUp1(wxMouseEvent& event);
  void OnMiddleMouseUp2(wxMouseEvent& event);
  void OnMiddleMouseUp3(wxMouseEvent& event);
  void OnLeftMouseDClick1(wxMouseEvent& event);
  void OnLeftMouseDClick2(wxMouseEvent& event);
  void OnLeftMouseDClick3(wxMouseEvent& event);
  void OnRightMouseDClick1(wxMouseEvent& event);
  void OnRightMouseDClick2(wxMouseEvent& event);
  void OnRightMouseDClick3(wxMouseEvent& event);
  void OnMouseEnter1(wxMouseEvent& event);
  void OnMouseEnter2(wxMouseEvent& event);
  void OnMouseEnter3(wxMouseEvent& event);
  void OnMouseExit1(wxMouseEvent& event);
  void OnMouseExit2(wxMouseEvent& event);
  void OnMouseExit3(wxMouseEvent& event);
  // Completes the gesture of the view when a button goes up (left, right; both false: middle).
  void OnMouseUp1(bool left, bool right);
  void OnMouseUp2(bool left, bool right);
  void OnMouseUp3(bool left, bool right);
  // The queued wheel zoom of each view: applies what the wheel gathered since the call was queued.
  void FlushZoom1();
  void FlushZoom2();
  void FlushZoom3();
  // Per-view routines behind the handlers (v = 0, 1, 2 for views 1, 2, 3).
  void LeftMouseDownOf(int v, wxMouseEvent& event);
  void RightMouseDownOf(int v, wxMouseEvent& event);
  void MiddleMouseDownOf(int v);
  void MouseWheelOf(int v, wxMouseEvent& event);
  void FlushZoomOf(int v);
  void MouseMoveOf(int v, wxMouseEvent& event);
  // `at`: where the button came up, in view v's window; the pointer's place now when not given.
  void MouseUpOf(int v, bool left, bool right, const wxPoint* at = nullptr);
  void ReleasedAt(int v, bool left, bool right, const wxMouseEvent& event);
  void LeftMouseDClickOf(int v);
  void RightMouseDClickOf(int v);
  void MouseEnterOf(int v, wxMouseEvent& event);
  void MouseExitOf(int v);
  // Steps of the gestures, for view v.
  void StartOutline(int v);
  void GrabCropBoxEdges(int v);
  void DragZoom(int v, wxMouseEvent& event);
  void Pan(int v);
  void CrosshairDrag(int v);
  void RightDrag(int v, wxMouseEvent& event);
  void ColourVectorStep(int v, int dx, int dy);
  void TraceOutlineStep(int v);
  void CropBoxMotion(int v, bool leftDown);
  void DrawPromptBox(wxMouseEvent& event);
  // Applies the dragged window/level to every view; with reselectSlices the
  // slice mappers take the image with or without the mask as the toggles say.
  void SettleWindowLevel(bool reselectSlices);
  void OutlineFill(int v, bool left, bool right);
  void RegionThresholdUpdate(int v, bool left, bool right);
  // The gesture state that only the mouse handlers use (HandleMouse.h); the brush's
  // stroke flags and the AI prompt box corners are declared with their tools.
  struct MouseState;
  struct MouseStateDeleter {
    void operator()(MouseState* state) const;
  };
  std::unique_ptr<MouseState, MouseStateDeleter> mouseState;
  MouseState& Mouse();

  // ---- AI segmentation client (HandleAI.cpp, AiPrompts.cpp, AiLocal.cpp, AiProtocol.cpp, AiHttp.cpp, DataViewTreePopup.cpp, Download.cpp, DownloadThread.cpp) ----
  using ModelInfo = AiModelInfo;
  using ModelCapabilities = AiModelCapabilities;
  // Client session id, sent as X-Session-ID; made by the first Connect of the run.
  std::string sessionId;
  std::vector<ModelInfo> modelCatalogue;
  ModelCapabilities capabilities;
  // Advanced by every Run and Stop: the closing step of an older run's worker then changes nothing.
  int aiRunGeneration = 0;
  // Advanced by every rebuild of the display for a new or changed image:
  // what was asked of a server for the image before is not written into this one.
  int imageGeneration = 0;
  // Display positions in view 3 (x from the left, y from the bottom) of a box drag, kept by the mouse handlers.
  std::pair<int, int> boxDragStart{0, 0}, boxDragEnd{0, 0};
  // Answers the image-data transfer warning without a dialog when set (tests): true = OK;
  // message is the dialog's text and dontShowAgain its check box.
  std::function<bool(const wxString& message, bool& dontShowAgain)> dataTransferQuestion;
  // Servers ("host:port") that were told, and accepted, that plain http does not encrypt the data.
  std::vector<std::string> unencryptedServersAccepted;
  // libcurl write callbacks: append to a std::string, and to a std::vector<unsigned char>.
  static size_t WriteStringCb(void* data, size_t size, size_t count, void* userp);
  static size_t WriteBinCb(void* data, size_t size, size_t count, void* userp);
  static std::string GenerateSessionID();
  const ModelInfo* FindModelInfoByName(const std::string& name) const;
  // Reads width, height and the pixel list of a prediction reply; false when a key is missing.
  static bool parseJsonResponse(const std::string& text, int& width, int& height, std::vector<unsigned char>& pixels);
  void OnConnect(wxCommandEvent& event);
  void OnRun(wxCommandEvent& event);
  void RunModel();
  void StopModel();
  void HandleServerResponse(const std::string& body, const AiHeaderMap& headers);
  void OnPollTimer(wxTimerEvent& event);
  // Prompts placed in view 3 by its mouse handlers: a voxel (z = view 3's slice) and inside/outside,
  // and a box from boxDragStart to boxDragEnd.
  void AddPoint(itk::Index<3> index, bool inside);
  void AddRectangle();
  void AddPointAndBoxToSAM();
  void RunNVInteractivePoints();
  void OnSetPoint(wxCommandEvent& event);
  void OnDrawRectangle(wxCommandEvent& event);
  // Releases the prompt tools and forgets every prompt, without a server call (a new image was opened).
  void StopSAM();
  void OnResetSAM(wxCommandEvent& event);
  void OnSetMask(wxCommandEvent& event);
  void OnRunSAM3D(wxCommandEvent& event);
  void OnDownloadAIFiles(wxCommandEvent& event);
  void OnDownloadFailed(wxThreadEvent& event);
  void OnRunAI(wxCommandEvent& event);
  void OnRunAIProcess(wxCommandEvent& event);
  void OnAIFilter();
  void OnInterpolateSlice();
  void OnSplitSlice();
  int RunAITiledSagital(wxString name, ImageType::Pointer input, ImageType::Pointer* output, int a, int b);
  int RunAITiledCoronal(wxString name, ImageType::Pointer input, ImageType::Pointer* output, int a, int b);
  int RunAITiledAxial(wxString name, ImageType::Pointer input, ImageType::Pointer* output, int a, int b);
  int RunCellSegmentation();
  void RunSAM(std::string unused);
  // The warning before image data goes to a server off this machine; false when the user cancelled.
  bool ConfirmDataTransfer(const std::string& url);

  // ---- MONAI Label client (MonaiLabel.cpp); no command calls these yet ----
  // The server is the AI page's URL field; the model and the labelling rule are
  // set by the caller. Each run asks before image data leaves this machine,
  // waits for the server with the window disabled and replaces the mask only
  // when the whole reply was read.
  std::string monaiModel;
  bool monaiLabelPerContour = false;  // pathology: every contour a label of its own (1..255, then 1 again)
  void MonaiRadiology();
  void MonaiPathology();
  void MonaiEndoscopy2D();
  void MonaiEndoscopy3D();

  // ---- Image processing and the Process page (HandleProcess.cpp, HandleProcessExtra.cpp, ImageProcessing.cpp, ProcessState.h) ----
  // Crop-box drag rules that the "expandable" and "fixed size" check boxes set.
  bool allowBoxExpand = false;
  bool fixRegionSize = false;
  void OnSetBox(wxCommandEvent& event);
  void OnResetBox(wxCommandEvent& event);
  void OnFitBoxToMask(wxCommandEvent& event);
  void OnFitBox(wxCommandEvent& event);
  void OnAllowExpand(wxCommandEvent& event);
  void OnFixSize(wxCommandEvent& event);
  void OnFitOuterBox(wxCommandEvent& event);
  // The box over the volume's depth and the outer x and y bounds of the histology sections.
  void FitOuterBox();
  void OnAutoFit(wxCommandEvent& event);
  void OnCrop(wxCommandEvent& event);
  void Crop();
  void OnCropHist(wxCommandEvent& event);
  void CropHist();
  void OnResample(wxCommandEvent& event);
  void Resample();
  // The filters below give false when they were refused, cancelled or
  // failed, which their line on the pane has said, or found nothing to
  // filter; their button then says no "Done".
  void OnGaussianFilter(wxCommandEvent& event);
  bool GaussianFilter();
  void OnSharpenFilter(wxCommandEvent& event);
  bool SharpenFilter();
  void OnMedianFilter(wxCommandEvent& event);
  bool MedianFilter();
  void OnMeanFilter(wxCommandEvent& event);
  bool MeanFilter();
  void OnNormalizeFilter(wxCommandEvent& event);
  bool NormalizeFilter();
  void OnSetVoxelSize(wxCommandEvent& event);
  void OnSetOrigin(wxCommandEvent& event);
  void OnHistogramMatching(wxCommandEvent& event);
  void OnHistogramMatchingApply(wxCommandEvent& event);
  void HistogramMatchingGreyscale();
  // Matches every colour slice to the reference slice; false when nothing changed.
  bool HistogramMatchingColor();
  void OnVesselnessFilter(wxCommandEvent& event);
  bool VesselnessFilter();
  void OnDistanceMap(wxCommandEvent& event);
  void DistanceMap();
  void OnAnisotropicFilter(wxCommandEvent& event);
  void AnisotropicFilter();
  void OnReplaceMasked(wxCommandEvent& event);
  void OnGetMask(wxCommandEvent& event);
  // The rotation that turns direction `from` onto direction `to` (lengths do not matter).
  void GetTransformFromVectors(const double from[3], const double to[3], itk::Matrix<double, 3, 3>& result);
  void GetTransformFromVectors(const double from[3], const double to[3], vtkSmartPointer<vtkMatrix4x4> result);
  void Merge(int count);
  // Phantom rods 1 to 5 (entry 0 unused), voxel indices; 0 counts as unset.
  std::array<std::array<int, 3>, 6> phantomStart{}, phantomEnd{};
  // Calibration phantom commands (HandlePhantom.cpp); no control sends them.
  void OnDetectPhantom(wxCommandEvent& event);
  void DetectPhantom(ImageType::Pointer volume);
  void OnShowPhantom(wxCommandEvent& event);
  void ShowPhantom(ImageType::Pointer volume);
  void ShowPhantomMicroCT(ImageType::Pointer volume);
  void OnChangePhantomLandmark(wxCommandEvent& event);
  // Converts `volume` in place onto the five-rod phantom's scale; the fit's
  // correlation coefficient, or not a number when refused (volume unchanged).
  float Calibrate(ImageType::Pointer volume);
  void CheckCalibration(ImageType::Pointer volume);
  void OnCalibrate(wxCommandEvent& event);
  void OnConvertVolume(wxCommandEvent& event);
  // Filters, atlases and vote images that only the processing code reads (ProcessState.h).
  struct ProcessState;
  struct ProcessStateDeleter {
    void operator()(ProcessState* state) const;
  };
  std::unique_ptr<ProcessState, ProcessStateDeleter> processState;
  ProcessState& Process();

  // ---- DICOM series and files, RT structure sets (HandleDICOM.cpp, DicomSeries.cpp) ----
  struct DICOMTAG {
    std::string tag;   // "0028|0030": group and element in upper-case hexadecimal
    std::string vr;
    std::string name;
  };
  std::vector<DICOMTAG> dicomTags;  // the built-in dictionary, copied on the first DICOM read
  void LoadDICOMTags();
  static double calculateAverageFPS(const std::string& frameTimeVector);
  // The DICOM openers: true when the image set (or the mask) was replaced; a
  // failure or a cancelled choice is reported in the output pane and changes nothing.
  bool OpenDICOM(wxString folder);
  bool OpenDICOMFile(wxString path);
  bool OpenDICOMMask(wxString folder);
  void SaveDICOM(wxString folder, ImageType::Pointer volume);
  void SaveDICOMMask(wxString folder, MaskType::Pointer volume);
  // `failure`, when given, tells a read that failed (cancelled, or the
  // reader died on the file) from a file that is no structure set.
  bool checkDICOMisRTStruct(wxString path, ChildFailure* failure = nullptr);
  // Draws the set's structures into the mask (a new one when none is
  // shown) beside the window, with a progress window whose Cancel leaves the
  // mask as it was; reported in the output pane, true when drawn.
  bool OpenRTSTRUCTFile(wxString path);
  // Called on the thread that draws a structure set, before it draws (tests).
  static std::function<void()> burningStructures;
  // A mask as one DICOM Segmentation file, and such a file opened as the
  // mask of the shown image: reported in the output pane, true when done.
  bool SaveDicomSegmentation(wxString path);
  bool OpenDicomSegmentation(wxString path);
  void OnOpenDICOM(wxCommandEvent& event);
  void OnOpenDICOMMask(wxCommandEvent& event);
  void OnSaveDICOM(wxCommandEvent& event);
  void OnSaveDICOMMask(wxCommandEvent& event);
  void OnSaveResampledDICOM(wxCommandEvent& event);
  // What an opener has read, for the one routine that puts it in place of the
  // image set: a grey or a colour volume, and the time series it is the first
  // frame of (null for a single volume), with the grids both were read in.
  enum class VolumeKind { Grey, Colour };
  struct OpenedVolume {
    VolumeKind kind = VolumeKind::Grey;
    ImageType::Pointer grey;
    Image4DType::Pointer greySeries;
    RGBImageType::Pointer colour;
    RGBImage4DType::Pointer colourSeries;
    // True when the reader has turned both to the identity direction and
    // filled in the grids; otherwise the install does, from the volumes.
    bool oriented = false;
    SourceGrid grid, seriesGrid;
    SourceFacts facts;
  };
  // Replaces the image set by `opened` and shows it with new views; false
  // (reported, nothing replaced) when it cannot be turned to the identity
  // direction or the user keeps unsaved edits.
  bool InstallVolume(OpenedVolume opened, const wxString& path);

  // ---- DICOM series into the second image (HandleDICOM.cpp, HandleRegisterPanel.cpp) ----
  // The chosen series of a DICOM folder as one volume (time point 0 of a time
  // series), leaving the image set and the display as they are; null when
  // nothing was read, with the reason in the output pane. It may come turned
  // onto the identity direction already; `grid` receives the grid it has in
  // its files.
  ImageType::Pointer ReadDICOMVolume(wxString folder, SourceGrid& grid);
  // The folder dialog of the DICOM open commands, with slice scrolling stopped
  // before it and painting left after a confirmed choice; empty = cancelled.
  wxString ChooseDICOMFolder(const wxString& title);
  // Register page "DICOM": a DICOM folder becomes the second image.
  void OnOpenSecondDICOM(wxCommandEvent& event);

  // ---- Export tools and second-image registration (HandleExportTools.cpp, HandleSliceWriter.cpp, HandleRegisterPanel.cpp, HandleVolumeAxes.cpp) ----
  // The converter and averaging windows of the latest call of their command; null until then.
  Converter* converter = nullptr;
  AverageImages* averageImages = nullptr;
  void OnShowMovieMaker(wxCommandEvent& event);
  void OnShowSliceMovieMaker1(wxCommandEvent& event);
  void OnShowSliceMovieMaker2(wxCommandEvent& event);
  void OnShowSliceMovieMaker3(wxCommandEvent& event);
  void ShowSliceMovieMakerOf(int v);
  void OnToolsConverter(wxCommandEvent& event);
  void OnToolsAverage(wxCommandEvent& event);
  // Points the 3D movie window at the 3D view; with new views its stored
  // camera poses go. Every rebuild of the display calls it.
  void PointMovieMakerAtView(bool newViews);
  // Appends a frame to a running screen recording of the 3D view; nothing while none runs.
  void RecordScreenFrame();

  // Second image: "Other" opens a volume file; the set-up shows it on the "Secondary" page.
  void OnOpenSecond(wxCommandEvent& event);
  bool OpenSecondPath(const wxString& path);
  void OpenFileSecond();
  // The registration steps of a navigation click in a slice view at the world
  // point: a landmark while "Add" is armed, the centre, start or end point while
  // its button is armed (one click each). Nothing without an image.
  void PlaceLandmarks(const double world[3]);
  void OnShowLandmarks(wxCommandEvent& event);
  void OnUndoLandmarks(wxCommandEvent& event);
  void OnClearLandmarks(wxCommandEvent& event);
  void OnCancelAlign(wxCommandEvent& event);
  void OnResampleSecond(wxCommandEvent& event);
  void OnSetMain(wxCommandEvent& event);
  void OnRegisterSecond(wxCommandEvent& event);
  void OnRegisterSecondAgain(wxCommandEvent& event);
  void RegisterSecond(bool fromLandmarks);
  void OnAlignAxis(wxCommandEvent& event);
  // The resampled image becomes, in place, the main image minus it; then shown
  // as the compare views show it. Bound to no control.
  void OnSubtractImages(wxCommandEvent& event);
  // Manual rotation steps of the registration transform, the X-Y swap of the
  // colour volume, the mirrored 3D camera, the grey-value replacement and the merge.
  void OnAddRotX(wxCommandEvent& event);
  void OnAddRotY(wxCommandEvent& event);
  void OnAddRotZ(wxCommandEvent& event);
  void OnSubRotX(wxCommandEvent& event);
  void OnSubRotY(wxCommandEvent& event);
  void OnSubRotZ(wxCommandEvent& event);
  void RotateSecondStep(double ax, double ay, double az);
  void OnRotateVolume(wxCommandEvent& event);
  void OnMirrorView(wxCommandEvent& event);
  void OnReplacePixel(wxCommandEvent& event);
  void OnMerge(wxCommandEvent& event);
  int mergeCounter = 0;
  // The value to find and the value to write of the replacement; no control
  // shows them, so they are hidden fields of the Process page made on first use.
  wxTextCtrl* replaceFromText = nullptr;
  wxTextCtrl* replaceToText = nullptr;
  // Process page "Flip" and "Rearrange": mirror or permute the axes of every loaded volume.
  void OnMirror(wxCommandEvent& event);
  void OnReformat(wxCommandEvent& event);

  // ---- Surface meshes, mesh files and vertex selection (HandleMesh.cpp, HandleMeshFiles.cpp, HandleVertexSelection.cpp, MeshState.h) ----
  // The label mesh slots, the per-time-point rows and the shape are declared with the display state.
  void AddMesh();
  void RemoveMesh();
  void ClearMesh();
  void GenerateMesh();
  void AllMesh();
  void AllMeshMerged();
  void AddMeshEveryTimepoint();
  void RemoveMeshEveryTimepoint();
  void AllMeshEveryTimepoint();
  void AllMeshMergedEveryTimepoint();
  void ClearMeshEveryTimepoint();
  void OnAddMesh(wxCommandEvent& event);
  void OnRemoveMesh(wxCommandEvent& event);
  void OnAllMesh(wxCommandEvent& event);
  void OnAllMeshMerged(wxCommandEvent& event);
  void OnClearMesh(wxCommandEvent& event);
  // Mesh files; each returns whether it succeeded and reports its own failure.
  bool OpenMesh(wxString path);
  bool LoadMeshData(wxString path);
  bool SaveShape(wxString path);
  bool SaveSelectedVertices(wxString path);
  void OnOpenMesh(wxCommandEvent& event);
  void OnLoadMeshData(wxCommandEvent& event);
  void OnSaveSelectedVertices(wxCommandEvent& event);
  void OnSave(wxCommandEvent& event);
  bool meshDataMode = false;  // the shape is coloured by the values of a mesh data file
  // Vertex selection of the shape and the shape tools.
  std::vector<int> selectedVertices;
  void ShowPoints(vtkPolyData* mesh);
  void Delete_pressed();
  void OnSelectVertices(wxCommandEvent& event);
  void OnSelectVertex(wxCommandEvent& event);
  void SelectPoint(double* position, vtkPolyData* mesh);
  void FindInsideVertices(vtkPolyData* mesh);
  void SmoothMesh();
  void OnSmooth(wxCommandEvent& event);
  void Regularize();
  void OnRegularize(wxCommandEvent& event);
  void Regularize2();
  void GetShapeInfo(vtkSmartPointer<vtkPolyData> unused);
  // The helpers of the run: the processor of the last meshing run (null before
  // the first), the oblique cross-section of the 3D view, and the state only
  // the mesh files use (markers, filters, vertex flags).
  struct MeshState;
  struct MeshToolDeleter {
    void operator()(MeshProcessing* p) const;
    void operator()(CrossSection* p) const;
    void operator()(CorticalMeasurements* p) const;
    void operator()(MeshState* p) const;
  };
  std::unique_ptr<MeshProcessing, MeshToolDeleter> meshProcessor;
  std::unique_ptr<CrossSection, MeshToolDeleter> crossSection;
  std::unique_ptr<CorticalMeasurements, MeshToolDeleter> corticalMeasurements;
  std::unique_ptr<MeshState, MeshToolDeleter> meshState;
  MeshState& Meshes();
  // Made once by the constructor: the cross-section and the cortical-measurement objects.
  void CreateMeasurementHelpers();

  // ---- 3D view, volume rendering, lights, effects (Handle3DView.cpp, HandleVolumeRendering.cpp, HandleViewPanel.cpp, View3DState.h, MouseInteractorStylePP.cpp) ----
  // The 3D view's interaction style, lights, render passes and volume data (View3DState.h).
  struct View3DState;
  struct View3DStateDeleter {
    void operator()(View3DState* state) const;
  };
  std::unique_ptr<View3DState, View3DStateDeleter> view3D;
  View3DState& View3D();
  // The volume of the 3D view; made with the views, owned by view3D.
  class VolumeRendering* volumeRenderer = nullptr;
  // Made by ConstructVTK: the 3D view's interaction style and the volume renderer.
  void Construct3DView();
  // 3D view window handlers.
  void OnMouseExit4(wxMouseEvent& event);
  void OnMouseEnter4(wxMouseEvent& event);
  void OnLeftMouseDClick4(wxMouseEvent& event);
  void OnRightMouseDClick4(wxMouseEvent& event);
  // Lights and view settings.
  void SetLights();
  void UpdateLightPosition();
  void OnSetSkyLight(wxCommandEvent& event);
  void OnSetAllowRotate(wxCommandEvent& event);
  void OnSetBackgroundColorVolumeRendering(wxCommandEvent& event);
  // Render effects.
  void OnSetDepthOfFieldAmbientOcclusion(wxCommandEvent& event);
  void SetDepthOfFieldAmbientOcclusion();
  void OnSetAddShadow(wxCommandEvent& event);
  void OnSetAntiAliasing(wxCommandEvent& event);
  void OnSetAddReflection(wxCommandEvent& event);
  void OnRefreshRenderingParameters(wxCommandEvent& event);
  void OnSetAmbientOcclusion(wxCommandEvent& event);
  void OnSetAddShadowPlane(wxCommandEvent& event);
  // Volume rendering of the loaded image.
  void UpdateVolumeRenderingTypes();
  void ConvertForVolumeRendering();
  void SetVolumeRendering(bool reset);
  // Re-applies the transfer functions and the clipping to the volume shown; a
  // rotation or a playback that runs goes on.
  void ResetVolumeRendering();
  // Removes the volume and lets go of every volume the volume rendering holds.
  void ReleaseVolumeRenderingData();
  void ChangeVolumeRendering(int dx, int dy);
  void GenerateLookUpTableVolumeRendering(double* range);
  void UpdateMaskVolumeRendering();
  void ClearVolumeRendering();
  void RemoveMaskAndActors();
  void OnSetVolumeRendering(wxCommandEvent& event);
  void OnSetVolumeColor(wxCommandEvent& event);
  void OnResetVolumeRendering(wxCommandEvent& event);
  void OnSetOpacity(wxScrollEvent& event);
  void OnConvert(wxCommandEvent& event);
  void OnSetCinematicRendering(wxCommandEvent& event);
  // The shape: installation, material and display mode.
  void UpdateShape(vtkSmartPointer<vtkPolyData> mesh);
  void SetMaterialProperties();
  void OnSetWireframe(wxCommandEvent& event);
  void OnSetOpacityShape(wxScrollEvent& event);
  // Slice image interpolation.
  void OnSetInterpolate(wxCommandEvent& event);
  // View page slice-display controls.
  void OnSetWindowLevels(wxCommandEvent& event);
  void OnResetWindowLevels(wxCommandEvent& event);
  void OnScrollAlpha(wxScrollEvent& event);
  void OnScrollSlicesAlpha(wxScrollEvent& event);
  void OnFit(wxCommandEvent& event);
  void OnFitUniform(wxCommandEvent& event);
  void OnSetOutline(wxCommandEvent& event);
  void OnSetOutlineColor(wxCommandEvent& event);
  void OnSetAxis(wxCommandEvent& event);
  void OnSetScaleLegend(wxCommandEvent& event);
  void OnSetColorLegend(wxCommandEvent& event);
  void OnStoreView(wxCommandEvent& event);
  void OnRestoreView(wxCommandEvent& event);
  void OnOverwrite(wxCommandEvent& event);
  void OnSetShiftScale(wxCommandEvent& event);
  void OnSetWindowLevelsDXA(wxCommandEvent& event);
  void OnResetWindowLevelsDXA(wxCommandEvent& event);
  void OnSetColorbarRange(wxCommandEvent& event);

  // ---- Segmentation commands and filters (HandleSegmentPanel.cpp, HandleSegmentThresholds.cpp, HandleSegmentFilters.cpp, HandleSegmentDormant.cpp, SegmentationState.h, Floodfill.cpp) ----
  // What the slice views' mouse-up handlers do for a flood-fill click once
  // they have the seed (an index of the shown volume) and the button: makes a
  // mask when none exists, takes the snapshot, runs the fill the "Fill:"
  // choice names for view v (0, 1, 2 = views 1, 2, 3) and redisplays.
  // Returns false when nothing was filled.
  bool FloodFillAt(int v, const itk::Index<3>& seed, bool leftButton);
  // Label and tool-mode commands.
  void OnLabelChanged(wxCommandEvent& event);
  void OnSetLabelColor(wxCommandEvent& event);
  void OnAddLabel(wxCommandEvent& event);
  void OnRemoveLabel(wxCommandEvent& event);
  void OnPaint(wxCommandEvent& event);
  void OnDelineate(wxCommandEvent& event);
  void OnFloodfill(wxCommandEvent& event);
  void OnPaintValueChanged(wxCommandEvent& event);
  void OnClearRegion(wxCommandEvent& event);
  void OnChangeBrushSize(wxCommandEvent& event);
  // Clearing.
  void OnClearLabel(wxCommandEvent& event);
  void OnClearAll(wxCommandEvent& event);
  void OnClearSegment(wxCommandEvent& event);
  // Colour seeds.
  void OnUndoSeed(wxCommandEvent& event);
  void OnClearSeeds(wxCommandEvent& event);
  void OnApplyThroughout(wxCommandEvent& event);
  // Threshold windows and their text and slider edits.
  void OnAdjustThresholds(wxCommandEvent& event);
  void OnConnectThresholds(wxCommandEvent& event);
  void OnCloseThresholds(wxCommandEvent& event);
  void OnApplyThresholds(wxCommandEvent& event);
  void OnApplyThresholdsRGB(wxCommandEvent& event);
  void OnInvertThresholds(wxCommandEvent& event);
  void OnThresholding(wxCommandEvent& event);
  void OnSelectSeed(wxCommandEvent& event);
  void OnSetLower(wxCommandEvent& event);
  void OnSetUpper(wxCommandEvent& event);
  void OnScrollLower(wxScrollEvent& event);
  void OnScrollUpper(wxScrollEvent& event);
  void OnSetHueLower(wxCommandEvent& event);
  void OnSetHueUpper(wxCommandEvent& event);
  void OnScroll_hue_Lower(wxScrollEvent& event);
  void OnScroll_hue_Upper(wxScrollEvent& event);
  void OnSetLightnessLower(wxCommandEvent& event);
  void OnSetLightnessUpper(wxCommandEvent& event);
  void OnScroll_lightness_Lower(wxScrollEvent& event);
  void OnScroll_lightness_Upper(wxScrollEvent& event);
  void OnOtsuMultiThreshold(wxCommandEvent& event);
  void OnOtsuFilterHistology(wxCommandEvent& event);
  void OnOtsuThreshold(wxCommandEvent& event);
  // Interpolation, region size, holes, handles, morphology, denoising, smoothing.
  void OnInterpolateMaskSlice(wxCommandEvent& event);
  void OnInterpolateMaskAll(wxCommandEvent& event);
  void OnRemoveSmallerThan(wxCommandEvent& event);
  void OnRemoveGreaterThan(wxCommandEvent& event);
  void OnRemoveSmallerAndGreater(wxCommandEvent& event);
  void OnKeepSmallerAndGreater(wxCommandEvent& event);
  void OnKeepLargest(wxCommandEvent& event);
  void OnConsolidate(wxCommandEvent& event);
  void OnPrune(wxCommandEvent& event);
  void OnGrowMask(wxCommandEvent& event);
  void OnFillHoles(wxCommandEvent& event);
  void OnRemoveHandles(wxCommandEvent& event);
  void OnCloseHandles(wxCommandEvent& event);
  void OnMorphologicalDilate(wxCommandEvent& event);
  void OnMorphologicalErode(wxCommandEvent& event);
  void OnMorphologicalOpen(wxCommandEvent& event);
  void OnMorphologicalClose(wxCommandEvent& event);
  void OnDenoiseMask(wxCommandEvent& event);
  void OnSmoothMask(wxCommandEvent& event);
  // Commands that no control carries.
  void OnFindLocalMinima(wxCommandEvent& event);
  void OnFindLocalMaxima(wxCommandEvent& event);
  void OnThresholdLocalMinimaEntered(wxCommandEvent& event);
  void OnThresholdLocalMinima(wxScrollEvent& event);
  void OnApplySizeConstraint(wxCommandEvent& event);
  void OnMergeWithMask(wxCommandEvent& event);
  void OnClearLocalMinima(wxCommandEvent& event);
  void OnLocalThreshold(wxCommandEvent& event);
  void OnCleanSlice(wxCommandEvent& event);
  void OnMultiLabelSmooth(wxCommandEvent& event);
  // OnRegularize and OnSmooth are declared with the mesh tools, which define them.
  // State that only the segmentation commands use (SegmentationState.h): the
  // one flood-fill tool, colour seeds, the regional-minima preview, the
  // clear-region flag. Made on first use.
  struct SegmentationState;
  struct SegmentationStateDeleter {
    void operator()(SegmentationState* state) const;
  };
  std::unique_ptr<SegmentationState, SegmentationStateDeleter> segmentationState;
  SegmentationState& Segmentation();

  // ---- AI assistant (HandleChat.cpp, ChatText.cpp, ChatCaptures.cpp, ChatClient.cpp) ----
  struct FormImage {
    std::string name;      // empty: "attach_img_" + index
    std::string filename;  // empty: "image_" + index + ".png"
    std::vector<unsigned char> data;  // PNG bytes
  };
  struct FormFile {
    std::string name;      // empty: "attach" + index
    std::string filename;  // UTF-8; empty: "file_" + index
    std::string mime;      // empty: "application/octet-stream"
    std::vector<unsigned char> data;
  };
  // Chat requests handed to a worker and not yet answered; the voice-mode
  // watcher sends nothing while any is out.
  std::atomic<int> chatRequestsPending{0};
  wxString lastReply;                         // cleaned text of the latest good reply
  std::vector<unsigned char> lastReplyAudio;  // its speech, converted
  std::vector<unsigned char> ttsAudio;        // what the text-to-speech toggle speaks
  void OnSendGPT(wxCommandEvent& event);
  void OnAttachFile(wxCommandEvent& event);
  void OnResetGPT(wxCommandEvent& event);
  // Text to speech: the toggle silences what plays and, when pressed, speaks the last reply.
  void OnTTS(wxCommandEvent& event);
  void TTS();
  void TestTone();
  void StopAndCleanupTts();
  // Playing time of a WAV in memory; 0 when its header does not give one.
  static long WavDurationMs(const std::vector<unsigned char>& wav);
  // Reply clean-up: look-alike Cyrillic letters, then spaces, line ends, list markers, blank lines.
  static wxString NormalizeHomoglyphs(wxString text);
  static wxString NormalizeWhitespace(wxString text);
  static void CollapseSpaces(wxString& line);
  static void NormalizeListMarkers(wxString& line);
  static void TrimTrailingSpaces(wxString& line);
  // View captures: the window's pixels (RGB, bottom row first) and a top-down RGB picture of them.
  vtkSmartPointer<vtkImageData> RenderWindowToImageData(vtkRenderWindow* window);
  static wxImage VtkToWxImage(vtkImageData* data);
  static wxImage PadToWH(const wxImage& source, int width, int height, unsigned char r, unsigned char g,
                         unsigned char b);
  static wxImage ComposeFourWx(const wxImage& topLeft, const wxImage& topRight, const wxImage& bottomLeft,
                               const wxImage& bottomRight);
  // Attachments read for a request, in row order; unreadable files are reported and left out.
  std::vector<FormFile> BuildAttachmentList();
  static std::vector<unsigned char> ReadFileAll(const wxString& path);
  static std::string GuessMimeFromExt(const wxString& path);
  // Streaming chat's companion: sends the built-in system prompt to "/reset"; true when accepted.
  bool SendSystemPromptToLLM();

  // ---- Spoken input and voice mode (HandleVoice.cpp, VoiceRecorder.cpp) ----
  // Exists only when a capture device opened at start-up; every caller checks.
  VoiceRecorder* voiceRecorder = nullptr;
  std::atomic<bool> isRecording{false};  // speech capture is active
  std::atomic<bool> voiceWatcherRunning{false};
  std::atomic<bool> userSpeaking{false};  // a speech segment is open
  // UTC milliseconds of the latest segment's start and end and of the latest of either.
  std::atomic<int64_t> speechStartMs{0}, speechEndMs{0}, lastActivityMs{0};
  std::atomic<int64_t> speechCount{0};         // segments started since voice mode was switched on
  std::atomic<int64_t> handledSpeechCount{0};  // speechCount at the watcher's last send
  std::thread voiceWatcher;
  void OnRecordSpeechContinuous(wxCommandEvent& event);
  void OnVoiceMode(wxCommandEvent& event);
  void OnRecordSpeech(wxCommandEvent& event);  // push-to-talk; no control carries it
  void OnVoiceIdleTrigger(wxThreadEvent& event);
  // The speech-state callback of voice mode (audio thread).
  void OnSpeechState(bool speaking);
  void CreateVoiceRecorder();
  void DestroyVoiceRecorder();
  void StopVoiceWatcher();
  // Recognition pauses while speech output plays, so the assistant's own voice
  // is not transcribed; nothing happens without a recorder.
  void PauseRecognition();
  void ResumeRecognition();
  // 200 ms after a playback of lengthMs has ended (at once for 0), on the GUI thread.
  void ResumeRecognitionAfter(long lengthMs);


  // ---- Measure page commands (HandleMeasure.cpp, MeasureReport.cpp, Morphometry.cpp) ----
  void OnMeasure3DParameters(wxCommandEvent& event);
  void OnComputeBVF(wxCommandEvent& event);
  void OnComputeDensities(wxCommandEvent& event);
  void OnComputeMaskedValues(wxCommandEvent& event);
  void OnComputeThickness(wxCommandEvent& event);
  void OnComputeSeparation(wxCommandEvent& event);
  // Thickness (true) or spacing of the chosen label; the map replaces the grey image after an undo snapshot.
  void ComputeThicknessMap(bool thickness);
  // Anisotropy of the chosen label in the axial view's slice; OnComputeMIL runs no measure.
  void OnComputeMIL(wxCommandEvent& event);
  void OnComputeMIL2D(wxCommandEvent& event);
  // Fractal dimension, and marrow and bone star volumes, of the chosen label in the axial view's slice.
  void OnFractalDimension2D(wxCommandEvent& event);
  void OnStarVolume2D(wxCommandEvent& event);
  // Gradient structure tensor of the grey image, shown as the "Resampled" image.
  void OnComputeGST(wxCommandEvent& event);
  // Statistics and calibration of the current mesh's vertex values.
  void OnCalculateVertexData(wxCommandEvent& event);
  void OnConvertVertexData(wxCommandEvent& event);
  // Histomorphometry of the axial view's slice.
  void OnComputeAreaData(wxCommandEvent& event);

  // ---- section-stack registration results (HandleSectionStack.cpp) ----
  // Composes the pair registrations left in the work folder into new section
  // transforms, writes them into the section table and redisplays.
  void ApplyRigidRegistrations();

  // ---- section-stack registration commands (HandleHistologyRegistration.cpp) ----
  // The work-folder path ("/"-terminated) of the last registration command.
  std::string registrationOutputFolder, registrationInputFolder;
  void OnRigidRegistrationAllHistologyImages(wxCommandEvent& event);
  void OnApplyRigidRegistrations(wxCommandEvent& event);
  void OnRegisterHistologyImagesDeformably(wxCommandEvent& event);
  void OnRegisterHistologyImageDeformably(wxCommandEvent& event);
  // Histology, Process, Segment, Register and Measure pages and the File and
  // Edit menus, which stay disabled while registration threads run: nothing
  // may replace or edit the stack they read.
  void EnableRegistrationPages(bool enable);
  // The work-folder path, or "" after a message saying why the registration cannot start.
  std::string StackRegistrationFolder(bool needStack);
  // Starts the threads in slot order and counts them in pendingThreads. Stops at
  // the first that cannot start, says so, and counts only those that started.
  bool StartRegistrationThreads(std::vector<std::pair<std::unique_ptr<WorkerThread>*, std::unique_ptr<WorkerThread>>> threads,
                                bool printFailure);

  // ---- tile mosaics (HandleTilingPanel.cpp, HandleTiles.cpp) ----
  // The tiling page's "Load images": the mosaic of its table becomes the colour volume.
  void OnLoadHistologyImages2D(wxCommandEvent& event);
  void LoadHistologyImages2D();
  // The tile commands of the histology page, acting on its section table.
  void OnCorrectLuminance(wxCommandEvent& event);
  void OnResetLuminance(wxCommandEvent& event);
  void OnAlignTiles(wxCommandEvent& event);
  void OnRefineTiles(wxCommandEvent& event);
  void OnResetTiles(wxCommandEvent& event);
  // Refines every tile's placement outward from the reference tile with
  // shrinking searches, then rebuilds the mosaic.
  void RefineTiles();
  // Disturbs tile `tile`'s angle (at most 0.001 rad) and translation (at most
  // 0.5 per axis) with the C library's generator.
  void addRandomJitter(int tile);
  // Copies the histology page's "Vector:" fields into the settings colour vector.
  void TakeOverColourVector();
  // The raster of the tiling page's fields, which the tile commands place tiles on.
  TileRaster TileRasterOfPages() const;
  int TilesPerRasterRow() const;

  // ---- histology sections: loading and correction by hand (HandleHistologyPanel.cpp) ----
  // Loads the section table into a new colour volume and mask and shows them;
  // a refused load keeps the image set as it was and gives false.
  bool LoadHistologyImages();
  // Re-adds every section into the colour volume with its table row, keeping
  // the volume's geometry and the views.
  void ReloadAll();
  // Re-samples every section into the colour volume with its section
  // transform as it stands and shows the stack; false, with a message, when
  // the table no longer matches the loaded stack.
  bool ReformatHistologyStack();
  // Rebuilds the mosaic (blend tiles option on) or the stack, and the display.
  void FlattenHistologyImages();
  // Shifts the current section by (dx, dy) on its picture's side.
  void TranslateSlice(float dx, float dy);
  // The tile variant: the step goes to the section named by the page's spin
  // control; a blended mosaic takes the tile out and back in at its new place.
  void TranslateSlice2D(float dx, float dy);
  // Histology commands that no control carries (HandleHistologyTiles.cpp).
  void OnCorrectLuminance2D(wxCommandEvent& event);
  void OnBlend(wxCommandEvent& event);
  void OnDeleteSlice(wxCommandEvent& event);
  void OnWriteSlices(wxCommandEvent& event);
  // One tile of a 2-D tile set, named by the page's spin control: reload,
  // mirror, refine against its neighbour, remove, turn. With a blended mosaic
  // the tile is taken out of the blend and put back instead of repasted.
  void OnReloadSlice2D(wxCommandEvent& event);
  void OnFlipY2D(wxCommandEvent& event);
  void OnFlipX2D(wxCommandEvent& event);
  void OnRefineTile2D(wxCommandEvent& event);
  void OnRemoveTile2D(wxCommandEvent& event);
  void OnReloadSliceCW2D(wxCommandEvent& event);
  void OnReloadSliceCCW2D(wxCommandEvent& event);
  // The tile batch: for each tile list of `tileScriptLists` ("data.txt" in a
  // tile folder), load its tiles, crop the stack to its outer box and save the
  // bottom-left view's slice as "polarised.jpg" and "polarised.png" there.
  void OnRunTileScript(wxCommandEvent& event);
  // Returns the number of folders saved; a folder whose list cannot be read is skipped and reported.
  int RunTileScript(const std::vector<std::string>& tileLists);
  std::vector<std::string> tileScriptLists;  // empty until a caller or setting fills it
  // The section at the current slice of the stack axis.
  int CurrentSection();
  // The colour display after a change of the colour volume's pixels, with the
  // views kept; the grey copy follows the colour volume, only in slice
  // `changedSlice` when that is the one slice that changed.
  void ShowChangedStack(bool enableSectionSave, bool rebuildMask = false, int changedSlice = -1);
  void OnOpenImage(wxCommandEvent& event);
  void OnSaveHistologySections(wxCommandEvent& event);
  void OnLoadHistologyImages(wxCommandEvent& event);
  void OnReloadInVolume(wxCommandEvent& event);
  void OnReloadSlice(wxCommandEvent& event);
  void OnShowSelected(wxCommandEvent& event);
  void OnReloadSliceRight(wxCommandEvent& event);
  void OnReloadSliceLeft(wxCommandEvent& event);
  void OnReloadSliceUp(wxCommandEvent& event);
  void OnReloadSliceDown(wxCommandEvent& event);
  void OnReloadSliceCW(wxCommandEvent& event);
  void OnReloadSliceCCW(wxCommandEvent& event);
  void OnFlipX(wxCommandEvent& event);
  void OnFlipY(wxCommandEvent& event);
  void OnMoveSliceUp(wxCommandEvent& event);
  void OnMoveSliceDown(wxCommandEvent& event);
  void OnRemoveTile(wxCommandEvent& event);
  void OnAddSlice(wxCommandEvent& event);
  void OnClearHistologyTransforms(wxCommandEvent& event);
  void OnChangeRefSlice(wxCommandEvent& event);
  // The textured box of the oblique 3D display: the six faces built from the
  // shown volume, cut at the oblique plane, taken out of the 3D view.
  void BuildTexturedBox();
  void CutTexturedBox();
  void RemoveTexturedBox(bool outlinesToo);
  void ShowTexturedBoxOutlines(bool shown);

  // ---- histology stack settings, grey conversion, vector and up-sampling (HandleHistologyStack.cpp) ----
  void OnDefaultInputSpacing(wxCommandEvent& event);
  void OnSetWorkingFolder(wxCommandEvent& event);
  void OnManualVectorAdjustment(wxCommandEvent& event);
  void OnResetVector(wxCommandEvent& event);
  void OnOptimizeVector(wxCommandEvent& event);
  void OnConvertToGray(wxCommandEvent& event);
  void OnRefineTile(wxCommandEvent& event);
  void OnUpSample(wxCommandEvent& event);
  // Does nothing; no control is bound to it.
  void OnUpsampleSimple(wxCommandEvent& event);
  void OnApplyDeformations(wxCommandEvent& event);
  void OnDenoiseHistology(wxCommandEvent& event);
  void OnNormalizeColors(wxCommandEvent& event);
  void OnNormalizeApply(wxCommandEvent& event);
  // Leaves the vector drag: the colour volume is shown again in the current view.
  void EndVectorAdjustment();
  // While on, a right drag in a slice view steers the colour-to-grey vector.
  bool vectorAdjustMode = false;

  // ---- slides, videos and pictures (HandleSlideVideo.cpp) ----
  bool OpenSlide(const wxString& path);
  void OpenOMETIF(const wxString& path);
  bool OpenVideo(const wxString& path);
  bool OpenCVImage(const wxString& path);
private:
  // Steps the openers share: the emptied image set, the slice-view mode.
  // Asks first while edits are unsaved; false (nothing released) when the user keeps them.
  [[nodiscard]] bool ReleaseImageSet();
  void ResetSliceViewMode();
  void ShowTimePanel(int frames);
  void PrepareForNewImage();
  bool InstallMask(MaskType::Pointer newMask);
  // The crop commands' first step: rotation and scrolling stop, the slice
  // views leave the oblique mode, the crop box goes and the arrow cursor is back.
  void LeaveCropBox();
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

public:
  // The Study Instance UID of the shown DICOM image, or the one the first DICOM
  // save of another image made up; every DICOM series saved from the image
  // (its volume and its masks) joins that study. Empty before then.
  std::string imageStudyUid;
  // The patient and study entries of the series the shown image was read
  // from, which its DICOM saves keep; empty for other images.
  std::map<std::string, std::string> imagePatientAndStudy;
  // A Frame of Reference made up with that study for an image that came with none.
  std::string madeUpFrameOfReference;
};
