/*
 * Starts the application and builds its main window. MyApp::OnInit prepares wxWidgets, shows a
 * splash screen, creates MyFrame, constructs its VTK part and shows it, then opens a file named on
 * the command line before it connects the remaining events and sets ready. The MyFrame constructor
 * creates menus, panels and tool windows first and afterwards wires them together by handing round
 * shared objects such as outputPane, statusBar and the settings pages, so creation has to precede
 * wiring. Menu commands reach their handlers by ID through the static event table.
 */
#include "Vexalo.h"
#include "CommandGateWindow.h"

#include "About.h"
#include "Acknowledgments.h"
#include "AllocatorSettings.h"
#include "AudioProbe.h"
#include "Controls.h"
#include "DetachedThread.h"
#include "GuiUtils.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "IOFactories.h"
#include "MeasurePanel.h"
#include "MovieMaker.h"
#include "MyClasses.h"
#include "QCTPanel.h"
#include "RegisterPanel.h"
#include "Resources.h"
#include "SegmentPanel.h"
#include "SliceMovieMaker.h"
#include "SliceWriter.h"
#include "Settings.h"
#include "TilingPanel.h"
#include "Thresholds.h"
#include "ThresholdsRGB.h"
#include "ViewFocus.h"
#include "WindowYield.h"
#include "ToolkitOutput.h"
#include "wxVTKRenderWindowInteractor.h"

#include <wx/iconbndl.h>
#include <wx/splash.h>
#include <wx/sizer.h>

#include <cstdlib>
#include <iostream>
#include <sys/stat.h>

namespace {
// The imaging toolkit's readers are registered by hand before anything else, so
// that the registration order decides which reader wins on ambiguous files.
const bool kFactoriesRegistered = (RegisterImageAndTransformIOFactories(), true);
}  // namespace

// The class named with each tag fixes the parameter type its handlers must accept. wxWidgets
// assigns the numeric event types at run time, so they must not be stored or used as case labels.
wxDEFINE_EVENT(MY_MESSAGE_EVENT, wxThreadEvent);
wxDEFINE_EVENT(THREAD_FINISHED_EVENT, wxCommandEvent);
wxDEFINE_EVENT(THREAD_REFRESH_EVENT, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_COMMAND_MYTHREAD_COMPLETED, wxThreadEvent);
wxDEFINE_EVENT(EVT_STT_PARTIAL, wxThreadEvent);
wxDEFINE_EVENT(EVT_VOICE_IDLE_TRIGGER, wxThreadEvent);
wxDEFINE_EVENT(EVT_LOG_MESSAGE, wxThreadEvent);
wxDEFINE_EVENT(EVT_LLM_SEGMENT_TEXT, wxThreadEvent);
wxDEFINE_EVENT(EVT_LLM_SEGMENT_AUDIO, wxThreadEvent);
wxDEFINE_EVENT(EVT_LLM_ERROR, wxThreadEvent);
wxDEFINE_EVENT(EVT_LLM_DONE, wxThreadEvent);

// Defines the application factory and wxGetApp() but no main(), so the program's entry point has
// to start wxWidgets itself.
wxIMPLEMENT_APP_NO_MAIN(MyApp);

// Menu commands, close, animation timer and maximise. Commands whose subsystem
// is not built yet get their row when their handler exists.
wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
  EVT_MENU(ID_QUIT, MyFrame::OnQuit)
  EVT_MENU(ID_ABOUT, MyFrame::OnAbout)
  EVT_MENU(ID_CONTROLS, MyFrame::OnControls)
  EVT_MENU(ID_ACKNOWLEDGMENTS, MyFrame::OnAcknowledgments)
  EVT_MENU(ID_SHOW_SETTINGS, MyFrame::OnShowSettings)
  EVT_MENU(ID_TOOLS_CONVERTER, MyFrame::OnToolsConverter)
  EVT_MENU(ID_TOOLS_AVERAGE, MyFrame::OnToolsAverage)
  EVT_MENU(ID_SELECT_QCT_PANEL, MyFrame::OnSelectQCTPanel)
  EVT_MENU(ID_SELECT_HISTOLOGY_PANEL, MyFrame::OnSelectHistologyPanel)
  EVT_MENU(ID_SELECT_TILING_PANEL, MyFrame::OnSelectTilingPanel)
  EVT_MENU(ID_SELECT_REGISTER_PANEL, MyFrame::OnSelectRegisterPanel)
  EVT_MENU(ID_SELECT_SEGMENT_PANEL, MyFrame::OnSelectSegmentPanel)
  EVT_MENU(ID_SELECT_VIEW_PANEL, MyFrame::OnSelectViewPanel)
  EVT_MENU(ID_SELECT_MEASURE_PANEL, MyFrame::OnSelectMeasurePanel)
  EVT_MENU(ID_SELECT_INFO_PANEL, MyFrame::OnSelectInfoPanel)
  EVT_MENU(ID_SELECT_AI_PANEL, MyFrame::OnSelectArtificialIntelligencePanel)
  EVT_MENU(ID_OUTPUT_PANEL, MyFrame::OnOutputPanel)
  EVT_MENU(ID_VERBOSE, MyFrame::OnVerbose)
  EVT_MENU(ID_OPEN, MyFrame::OnOpen)
  EVT_MENU(ID_OPEN_COLOR_VOLUME, MyFrame::OnOpenColorVolume)
  EVT_MENU(ID_OPEN_DXA, MyFrame::OnOpenDXA)
  EVT_MENU(ID_OPEN_IMAGE, MyFrame::OnOpenImage)
  EVT_MENU(ID_SAVE_HISTOLOGY_SECTIONS, MyFrame::OnSaveHistologySections)
  EVT_MENU(ID_OPEN_MASK, MyFrame::OnOpenMask)
  EVT_MENU(ID_OPEN_DICOM, MyFrame::OnOpenDICOM)
  EVT_MENU(ID_OPEN_DICOM_MASK, MyFrame::OnOpenDICOMMask)
  EVT_MENU(ID_SAVE_DICOM, MyFrame::OnSaveDICOM)
  EVT_MENU(ID_SAVE_DICOM_MASK, MyFrame::OnSaveDICOMMask)
  EVT_MENU(ID_SAVE_RESAMPLED_DICOM, MyFrame::OnSaveResampledDICOM)
  EVT_MENU(ID_SAVE_VOLUME, MyFrame::OnSaveVolume)
  EVT_MENU(ID_SAVE_MASK, MyFrame::OnSaveMask)
  EVT_MENU(ID_SAVE_CONTOUR_MASK, MyFrame::OnSaveContourMask)
  EVT_MENU(ID_SAVE_IMAGE_SEQUENCE, MyFrame::OnSaveImageSequence)
  EVT_BUTTON(ID_SAVE_IMAGE_SEQUENCE_BUTTON, MyFrame::OnSaveImageSequence)
  EVT_MENU(ID_SAVE_RESAMPLED_VOLUME, MyFrame::OnSaveResampledVolume)
  EVT_MENU(ID_SAVE_COLOR_VOLUME, MyFrame::OnSaveColorVolume)
  EVT_MENU(ID_SAVE_TIME_SEQUENCE, MyFrame::OnSaveTimeSequence)
  EVT_MENU(ID_SAVE_TIME_SEQUENCE_MASK, MyFrame::OnSaveTimeSequenceMask)
  EVT_MENU(ID_OPEN_MESH, MyFrame::OnOpenMesh)
  EVT_MENU(ID_LOAD_MESH_DATA, MyFrame::OnLoadMeshData)
  EVT_MENU(ID_SAVE_MESH, MyFrame::OnSave)
  EVT_MENU(ID_SAVE_SELECTED_VERTICES, MyFrame::OnSaveSelectedVertices)
  EVT_MENU(ID_MINIMAL_CLEAR, MyFrame::OnMinimalclear)
  EVT_MENU(ID_UNDO, MyFrame::OnUndo)
  EVT_MENU(ID_FULL_SCREEN, MyFrame::OnFullScreen)
  EVT_MENU(ID_DARK_MODE, MyFrame::OnDarkMode)
  EVT_TIMER(ID_TIMER_ANIMATION, MyFrame::OnTimer)
  EVT_CLOSE(MyFrame::OnClose)
  EVT_MAXIMIZE(MyFrame::OnMaximizeSize)
wxEND_EVENT_TABLE()

// ---------------------------------------------------------------------------
// The application object

MyApp::~MyApp() = default;

// Runs before the main event loop; returning true lets wxWidgets enter it. The order matters: the
// frame has to exist before its About window, its VTK part and the command-line file.
bool MyApp::OnInit()
{
  UseProgramAllocatorSettings();
  // Failed wxWidgets assertions are ignored from here on, and conflicting sizer flags are no
  // longer reported.
  wxDisableAsserts();
  wxSizerFlags::DisableConsistencyChecks();
  // The splash yields below can dispatch events while the frame is still being built, so these
  // members get defined values first. Code that runs from such an event must expect a null frame.
  frame = nullptr;
  ready = false;
  closing = false;
  WatchEventLoopTurns();
  FitToolkitThreadsToAllowedCores();
  LowerToolkitPoolPriority();

  // Registered just when missing, because wxImage keeps one global handler list and takes
  // ownership of what is added.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
    wxImage::AddHandler(new wxPNGHandler);

  wxBitmap splashPicture = CreateBitmapFromPngResource(PNG_RESOURCE(splash));
  // With wxSPLASH_NO_TIMEOUT the 1000 ms have no effect; the splash stays until it is destroyed
  // below.
  auto* splash = new wxSplashScreen(splashPicture, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_NO_TIMEOUT, 1000,
                                    nullptr, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                    wxBORDER_NONE | wxSTAY_ON_TOP);
  splash->SetBackgroundColour(*wxWHITE);
  // No event loop is running yet, so painting needs an explicit yield. wxSafeYield disables user
  // input outside the splash meanwhile, which keeps commands from reaching a half-built window.
  // The lambda holds the raw pointer and must not be called after Destroy().
  auto paintSplash = [splash] {
    wxSafeYield(splash);
    splash->Refresh();
  };
  // Refresh merely queues a repaint, so the second call's yield draws what the first one asked
  // for.
  paintSplash();
  paintSplash();

  commandLinePath.clear();
  // The first argument is taken as the path; further ones are ignored.
  if (argc > 1) {
    // The argument arrives in the locale's encoding; the program works in UTF-8.
    const wxScopedCharBuffer bytes = argv[1].mb_str(wxConvLibc);
    commandLinePath = wxString::FromUTF8(bytes.data());
    // FromUTF8 returns an empty string for invalid UTF-8, such as a Latin-1 name with the byte E9
    // before a full stop. The text as wxWidgets decoded it is then used instead.
    if (commandLinePath.empty())
      commandLinePath = argv[1];
  }

  InstallToolkitOutput();

  // The title is joined from adjacent string literals, so VEXALO_VERSION_TEXT must itself be a
  // literal.
  frame = new MyFrame("Vexalo (" VEXALO_VERSION_TEXT ")", wxDefaultPosition, wxSize(1294, 775));
  paintSplash();

  frame->about = new About("About", VEXALO_VERSION_TEXT, frame);
  frame->about->Hide();

  frame->ConstructVTK();
  paintSplash();

  splash->Hide();
  // Destroy() is the wxWidgets way to delete a top-level window; it defers the deletion until
  // pending events are handled.
  splash->Destroy();

  frame->Show(true);
  CommandAsk commandLine;
  commandLine.reach = CommandReach::CommandLine;
  commandLine.label = "Opening " + commandLinePath.utf8_string();
  // An empty path ends the test early, so the command gate is asked just when there is a file to
  // open. A refusal skips the load, and start-up continues with an empty window.
  if (!commandLinePath.empty() && MayRunCommand(*frame, commandLine)) {
    frame->LoadFile(commandLinePath);
  }
  // Comes after the load, so the handlers connected here do not run while the command-line file is
  // being read.
  frame->ConnectAllEvents();
  // The pointer may have entered a view before its events were connected.
  FocusViewUnderPointer(*frame);
  // Set last, so that code testing ready can tell a finished start-up from events dispatched
  // during it.
  ready = true;
  return true;
}

// ---------------------------------------------------------------------------
// Configuration folder

std::string ConfigurationFolder(const char* xdgConfigHome, const char* home)
{
  // An empty variable counts as unset. "/data/cfg" here gives "/data/cfg/Vexalo/"; otherwise a
  // home of "/home/me" gives "/home/me/.config/Vexalo/". The trailing slash lets callers append a
  // file name directly. Nothing is created on disk.
  if (xdgConfigHome != nullptr && *xdgConfigHome != '\0')
    return std::string(xdgConfigHome) + "/Vexalo/";
  if (home != nullptr && *home != '\0')
    return std::string(home) + "/.config/Vexalo/";
  // Empty means that neither variable was usable; callers must test for it before appending a file
  // name, or the path would become relative.
  return std::string();
}

// ---------------------------------------------------------------------------
// The main window

MyFrame::MyFrame(const wxString& title, const wxPoint& pos, const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, wxDEFAULT_FRAME_STYLE | wxCLIP_CHILDREN)
{
  // Labels are stacked 1..255 with the background last.
  for (int i = 0; i < 255; ++i)
    labelOrder[i] = static_cast<unsigned char>(i + 1);
  // Index 0 holds 1, index 254 holds 255 and this slot 0, so each byte value occurs exactly once.
  // Code that reorders labels should swap entries to keep it so.
  labelOrder[255] = 0;
  // The window stays hidden while it is filled; OnInit shows it when construction is complete.
  Hide();

  const std::string folder = ConfigurationFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  // A missing folder does not stop start-up: configurationFile stays as it was and the constructor
  // carries on.
  if (folder.empty()) {
    std::cout << "Unable to determine HOME directory." << std::endl;
  } else {
    configurationFile = folder + "init.ini";
  }

  // Its ticks reach OnTimer through the event table row with the same ID. The timer is not started
  // here, and the destructor deletes it.
  animationTimer = new wxTimer(this, ID_TIMER_ANIMATION);

  LoadPictures();
  SetIcons();
  CreateMenus();
  CreateStatusBarWithGauge();

  viewLayout = 5;
  ConstructGUI();
  // The tool windows receive outputPane as it is at this moment, so the pane must already be set.
  // The wiring below in turn needs the panels and the settings pages.
  CreateToolWindows();

  // Both start as image objects without pixel data, not as null pointers.
  image = ImageType::New();
  imageRGB = RGBImageType::New();
  processPanel->outputPane = outputPane;
  segmentPanel->settingsPage = settings->segPanel;
  segmentPanel->statusBar = statusBar;
  segmentPanel->outputPane = outputPane;
  // The histology and tiling pages are given the same two settings pages, so a value changed there
  // applies to both.
  histologyPanel->histologySettings = settings->hisPanel;
  tilingPanel->histologySettings = settings->hisPanel;
  histologyPanel->histology2DSettings = settings->hisPanel2D;
  tilingPanel->histology2DSettings = settings->hisPanel2D;
  // One work folder per session: the tiling page's routines use the histology page's.
  tilingPanel->workFolderText = histologyPanel->workFolderText;
  registerPanel->registrationSettings = settings->regPanel;
  histologyPanel->logTarget = outputPane;
  tilingPanel->logTarget = outputPane;
  registerPanel->logTarget = outputPane;
  measurePanel->logTarget = outputPane;
  // Passes the address of a frame member that the movie and slice windows use too, so the file
  // questions share one state.
  measurePanel->questions = &fileQuestions;
  CreateMeasurementHelpers();
  histologyPanel->statusBar = statusBar;
  histologyPanel->tilingPage = tilingPanel;
  tilingPanel->statusBar = statusBar;
  measurePanel->statusBar = statusBar;
  statusBar->ShowMemoryUsage();

  // The voice recorder needs a capture device; without one the speech commands stay inert.
  audioCaptureAvailable = ProbeAudioCaptureDevice();
  // Paired with DestroyVoiceRecorder in the destructor.
  CreateVoiceRecorder();

  // Fills fields of the panels and settings pages, so it has to follow their creation. Anything
  // that depends on configured values belongs after this line.
  ReadInit();

  // After the configuration has filled the weight fields: both pages steer
  // from the direction of the weights actually shown.
  const ColourToGreyDirection greyDirection = histologyPanel->VectorFieldDirection();
  // Both pages get the one direction read from the histology page, so they cannot start out
  // steering differently.
  histologyPanel->SetColourToGreyDirection(greyDirection);
  tilingPanel->SetColourToGreyDirection(greyDirection);

  DragAcceptFiles(true);
  savedPanelColour = mainPanel->GetBackgroundColour();
  // The light look is restored from these, taken once before any change.
  GetBackgroundColours(this);
  progressIndicator = new wxAppProgressIndicator(this);
  MakeCursors();
  // This only routes the ticks to the frame under their own ID; the timer is not started here.
  aiPollTimer.SetOwner(this, ID_TIMER_AI_POLL);
  // This event has no row in the static table, so it is bound at run time; binding to this object
  // needs no matching Unbind, because the handler goes with the frame.
  Bind(EVT_VOICE_IDLE_TRIGGER, &MyFrame::OnVoiceIdleTrigger, this);
  WaitForReadsThroughTheWindow();
  // Installed last, when the window is complete, and therefore the first thing the destructor
  // removes.
  InstallCommandGate(*this);
}

// Undoes the constructor's hooks in reverse order while the members still exist. The child windows
// are destroyed afterwards by the wxFrame base class.
MyFrame::~MyFrame()
{
  RemoveCommandGate(*this);
  StopWaitingForReads();
  // Normally done by the close; a watcher thread must never outlive the window.
  DestroyVoiceRecorder();
  // Neither this nor the timer is a window, so wxWidgets does not delete them with the frame.
  // Deleting the timer also stops it if it is running.
  delete progressIndicator;
  delete animationTimer;
}

// Runs before the menus and panels are built, so the decoded pictures are ready as members and can
// be shared without decoding them again.
void MyFrame::LoadPictures()
{
  bmpMax = CreateBitmapFromPngResource(PNG_RESOURCE(max));
  bmpMin = CreateBitmapFromPngResource(PNG_RESOURCE(min));
  bmpFit = CreateBitmapFromPngResource(PNG_RESOURCE(fit));
  bmpFullscreen = CreateBitmapFromPngResource(PNG_RESOURCE(fullscreen));
  bmpCenter = CreateBitmapFromPngResource(PNG_RESOURCE(center));
  bmpSnapshot = CreateBitmapFromPngResource(PNG_RESOURCE(snapshot));
  bmpRotate = CreateBitmapFromPngResource(PNG_RESOURCE(rotate));
  bmpView = CreateBitmapFromPngResource(PNG_RESOURCE(view));
  bmpReslice = CreateBitmapFromPngResource(PNG_RESOURCE(reslice));
  bmpReslice2 = CreateBitmapFromPngResource(PNG_RESOURCE(reslice2));
  bmpSlices = CreateBitmapFromPngResource(PNG_RESOURCE(slices));
  bmpSave = CreateBitmapFromPngResource(PNG_RESOURCE(save));
  bmpMovie = CreateBitmapFromPngResource(PNG_RESOURCE(movie));
  bmpPlay = CreateBitmapFromPngResource(PNG_RESOURCE(play));
  bmpStop = CreateBitmapFromPngResource(PNG_RESOURCE(stop));
  bmpCross = CreateBitmapFromPngResource(PNG_RESOURCE(cross));
  bmpSend = CreateBitmapFromPngResource(PNG_RESOURCE(send));
  bmpSound = CreateBitmapFromPngResource(PNG_RESOURCE(sound));
  bmpRecord = CreateBitmapFromPngResource(PNG_RESOURCE(record));
  bmpRecording = CreateBitmapFromPngResource(PNG_RESOURCE(recording));
  bmpRecordSend = CreateBitmapFromPngResource(PNG_RESOURCE(record_send));
  bmpRecordingSend = CreateBitmapFromPngResource(PNG_RESOURCE(recording_send));
  bmpPencilRed = CreateBitmapFromPngResource(PNG_RESOURCE(pencil_red));
  bmpFloodRed = CreateBitmapFromPngResource(PNG_RESOURCE(flood_red));
  bmpResetViewSmall = CreateBitmapFromPngResource(PNG_RESOURCE(reset_view_small));
  bmpBoxSmall = CreateBitmapFromPngResource(PNG_RESOURCE(box_small));
  bmpVolume = CreateBitmapFromPngResource(PNG_RESOURCE(volume));
  bmpMaskSmall = CreateBitmapFromPngResource(PNG_RESOURCE(mask_small));
  bmpShape = CreateBitmapFromPngResource(PNG_RESOURCE(shape));
}

void MyFrame::SetIcons()
{
  wxImage picture = CreateBitmapFromPngResource(PNG_RESOURCE(splash)).ConvertToImage();
  // Without a usable picture the window keeps its default icon; scaling an invalid image would
  // fail.
  if (!picture.IsOk())
    return;
  wxIconBundle icons;
  // Each size is scaled from the full picture, not from the previous size, so blur does not add
  // up. The window manager picks the closest match. Both sides are forced equal, so a picture that
  // is not square would be stretched.
  for (int side : {16, 24, 32, 48, 64, 128}) {
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(picture.Scale(side, side, wxIMAGE_QUALITY_HIGH)));
    icons.AddIcon(icon);
  }
  // The qualification is required: this method hides the base class function of the same name, and
  // an unqualified call would not find it.
  wxFrame::SetIcons(icons);
}

// Each ID must match a row in the event table, or choosing the item does nothing there. The text
// after the tab is the keyboard shortcut, so two items must not share one. The file and view menus
// are kept as members so that their items can be changed later.
void MyFrame::CreateMenus()
{
  auto* helpMenu = new wxMenu;
  helpMenu->Append(ID_ABOUT, "&About...\tCtrl-F1", "Show about dialog");
  helpMenu->Append(ID_CONTROLS, "&Controls", "Show keyboard and mouse controls");

  fileMenu = new wxMenu;
  fileMenu->Append(ID_OPEN, "Open &Image\tAlt-I", "Open image/volume file");
  fileMenu->Append(ID_OPEN_DICOM, "Open &DICOM\tAlt-D", "Open DICOM folder");
  fileMenu->Append(ID_OPEN_MASK, "Open &Mask\tAlt-M", "Open mask file");
  fileMenu->Append(ID_OPEN_DICOM_MASK, "Open &DICOM as Mask\tAlt-N", "Open DICOM Mask");
  fileMenu->Append(ID_OPEN_MESH, "Open M&esh\tAlt-E", "Open mesh file");
  fileMenu->AppendSeparator();
  fileMenu->Append(ID_SAVE_VOLUME, "Save &Image\tCtrl-I", "Save image/volume to file");
  fileMenu->Append(ID_SAVE_DICOM, "Save Image as &DICOM\tCtrl-D", "Save image/volume in DICOM folder");
  fileMenu->Append(ID_SAVE_MASK, "Save &Mask\tCtrl-M", "Save mask to file");
  fileMenu->Append(ID_SAVE_CONTOUR_MASK, "Save Mask as Contours\tCtrl-J", "Save mask as contours folder");
  fileMenu->Append(ID_SAVE_DICOM_MASK, "Save Mask as DICOM\tCtrl-N", "Save mask as DICOM folder");
  fileMenu->Append(ID_SAVE_MESH, "Save M&esh\tCtrl-E", "Save mesh to file");
  fileMenu->AppendSeparator();
  fileMenu->Append(ID_SAVE_TIME_SEQUENCE, "Export Time Series\tCtrl-T", "Save each timepoint seperately in a folder");
  fileMenu->Append(ID_SAVE_TIME_SEQUENCE_MASK, "Export Time Series Masks\tCtrl-Y",
                   "Save the mask of each timepoint seperately in a folder");
  fileMenu->AppendSeparator();
  fileMenu->Append(ID_QUIT, "E&xit\tAlt-X", "Quit this program");
  // These commands start greyed out while no data is loaded, and whoever loads or creates the data
  // has to enable them. Opening an image, a mask or a DICOM folder stays possible from the start.
  for (int id : {ID_SAVE_VOLUME, ID_SAVE_MASK, ID_SAVE_CONTOUR_MASK, ID_SAVE_DICOM_MASK, ID_SAVE_MESH, ID_SAVE_DICOM,
                 ID_OPEN_MESH, ID_SAVE_TIME_SEQUENCE, ID_SAVE_TIME_SEQUENCE_MASK})
    fileMenu->Enable(id, false);

  auto* editMenu = new wxMenu;
  editMenu->Append(ID_SHOW_SETTINGS, "&Settings...\tAlt-S", "Show settings");
  editMenu->Append(ID_UNDO, "&Undo\tCtrl-Z", "Undo the last operation");
  editMenu->Append(ID_MINIMAL_CLEAR, "Clear", "Remove all volumes and shapes");

  viewMenu = new wxMenu;
  viewMenu->AppendCheckItem(ID_SELECT_QCT_PANEL, "Process Panel", "Process Panel");
  viewMenu->AppendCheckItem(ID_SELECT_SEGMENT_PANEL, "Segment Panel", "Segment Panel");
  viewMenu->AppendSeparator();
  viewMenu->AppendCheckItem(ID_SELECT_VIEW_PANEL, "View Panel", "View Panel");
  viewMenu->AppendCheckItem(ID_SELECT_INFO_PANEL, "Info Panel", "Data Information Panel");
  viewMenu->AppendCheckItem(ID_SELECT_AI_PANEL, "API Panel", "API Panel");
  viewMenu->AppendSeparator();
  viewMenu->AppendCheckItem(ID_OUTPUT_PANEL, "Output Window", "Output Panel");
  viewMenu->AppendSeparator();
  viewMenu->Append(ID_FULL_SCREEN, "Full Screen...\tF11", "Go full screen");
  // Check() sets the tick without sending a menu event, so no panel handler runs here. The ticks
  // must agree with the panels shown at the start, since the handlers work from there.
  for (int id : {ID_SELECT_QCT_PANEL, ID_SELECT_SEGMENT_PANEL, ID_SELECT_VIEW_PANEL, ID_OUTPUT_PANEL,
                 ID_SELECT_INFO_PANEL, ID_SELECT_AI_PANEL})
    viewMenu->Check(id, true);

  auto* menuBar = new wxMenuBar;
  menuBar->Append(fileMenu, "File");
  menuBar->Append(editMenu, "Edit");
  menuBar->Append(viewMenu, "View");
  menuBar->Append(helpMenu, "Help");
  // The frame takes ownership of the bar, and the bar owns its menus, so the destructor deletes
  // none of them.
  SetMenuBar(menuBar);
}

// Each tool window is hidden right after its creation; the order is settings,
// Controls, Acknowledgments, Thresholds, colour thresholds, movie maker, slice
// writer, slice movie maker.
void MyFrame::CreateToolWindows()
{
  // Created first because its pages are handed to the panels once this method has returned. As a
  // child of the frame it is destroyed with it, like the windows below that receive this.
  settings = new Settings("Settings", this);
  settings->Hide();
  settings->outputPane = outputPane;
  settings->volPanel->outputPane = outputPane;
  settings->segPanel->outputPane = outputPane;
  controls = new Controls("Controls", this);
  controls->Hide();
  acknowledgments = new Acknowledgments("Acknowledgments", this);
  acknowledgments->Hide();
  thresholds = new Thresholds("Thresholds", this);
  thresholds->Hide();
  thresholdsRGB = new ThresholdsRGB("Color thresholds", this);
  thresholdsRGB->Hide();
  // This window and the two after it are created without passing the frame. They are later given
  // addresses of its members allowRoll and fileQuestions, which they must not use once the frame
  // is gone.
  movieMaker = new MovieMaker("Movie maker");
  movieMaker->Hide();
  sliceWriter = new SliceWriter("Slice writer");
  sliceWriter->Hide();
  sliceMovieMaker = new SliceMovieMaker(" ");
  sliceMovieMaker->Hide();
  movieMaker->outputPane = outputPane;
  sliceWriter->outputPane = outputPane;
  sliceMovieMaker->outputPane = outputPane;
  movieMaker->allowRoll = &allowRoll;
  movieMaker->questions = &fileQuestions;
  sliceWriter->questions = &fileQuestions;
  sliceMovieMaker->questions = &fileQuestions;
}

// Has to run before the constructor hands statusBar to the panels, which keep their own copy of
// the pointer.
void MyFrame::CreateStatusBarWithGauge()
{
  statusBar = new MyStatusBar(this, wxSTB_DEFAULT_STYLE);
  statusBar->SetGauge();
  // Drawing through an off-screen buffer avoids flicker when the bar is updated often.
  statusBar->SetDoubleBuffered(true);
  SetStatusBar(statusBar);
}

// Lays out the view area at the new size, brings each view up to date, then repeats layout and
// drawing so that the final picture matches the final sizes.
void MyFrame::OnMaximizeSize(wxMaximizeEvent& event)
{
  viewArea->Layout();
  Render();
  for (int v : {2, 3, 0, 1}) {
    // The near and far planes are fitted to the visible objects again, so that none is cut off.
    // Renderer and window are tested separately, since either may be unset in a slot.
    if (renderer[v])
      renderer[v]->ResetCameraClippingRange();
    if (viewWindow[v] != nullptr)
      viewWindow[v]->Render();
  }
  viewArea->Layout();
  Render();
  // Lets wxWidgets and other handlers process the maximise event as well.
  event.Skip();
}

