#pragma once
// The application object and the main window, which owns the state of the whole run.

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <wx/wx.h>
#include <wx/appprogress.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/splitter.h>
#include <wx/tglbtn.h>

#include <array>
#include <string>

#define VEXALO_VERSION_TEXT "2.0.2"

class MyFrame;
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

  // Menu commands of the static event table.
  void OnQuit(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnMaximizeSize(wxMaximizeEvent& event);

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

private:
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
