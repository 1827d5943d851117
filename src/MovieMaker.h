#pragma once
// The "Movie maker" window: videos of the 3D view as a turntable rotation, as
// a fly-through along camera poses the user stores one by one, and as a
// recording of what the view shows while the user works. One instance lives
// for the whole run; closing it only hides it.

#include "MoviePaths.h"

#include <itkPoint.h>

#include <vtkSmartPointer.h>
#include <vtkWindowToImageFilter.h>

#include <opencv2/core.hpp>

#include <wx/frame.h>

#include <string>
#include <vector>

class MyComboBox;
class vtkCamera;
class vtkImageData;
class vtkLight;
class vtkRenderWindow;
class vtkRenderer;
class wxButton;
class wxRadioButton;
class wxRichTextCtrl;
class wxTextCtrl;
struct FileQuestions;
namespace cv {
class VideoWriter;
}

// Controls of the window; 6483 is bound but carried by no control.
enum MovieMakerId {
  ID_MOVIE_SET = 6483, ID_MOVIE_GENERATE = 6484, ID_MOVIE_ADD = 6485, ID_MOVIE_SAVE = 6486,
  ID_MOVIE_UNDO = 6487, ID_MOVIE_CLEAR = 6488, ID_MOVIE_PLAY = 6489, ID_MOVIE_RESET = 6490,
  ID_MOVIE_RECORD = 6491, ID_MOVIE_CANCEL = 6492,
};

class MovieMaker : public wxFrame {
public:
  explicit MovieMaker(const wxString& title);
  ~MovieMaker() override;

  // Pose list commands.
  void OnAddPosition(wxCommandEvent& event);
  void OnUndoPosition(wxCommandEvent& event);
  void OnClearPosition(wxCommandEvent& event);
  void OnReset(wxCommandEvent& event);
  void EmptyVectors();
  // Preview and movies.
  void OnPlay(wxCommandEvent& event);
  void OnGenerate(wxCommandEvent& event);
  void OnSave(wxCommandEvent& event);
  void OnScreenRecording(wxCommandEvent& event);
  // Appends the 3D view's current frame (as many copies as "copies per frame:") while a recording runs.
  void doScreenRecording();
  double EstimatePlaybackSeconds();
  bool ConfirmLongPlayback(double seconds, const wxString& what);
  cv::Mat VTKImageToCvMat(vtkImageData* image);
  void OnClose(wxCloseEvent& event);
  void OnClosePressed(wxCommandEvent& event);
  // Bound to an id that no control carries: asks for a file name and keeps nothing.
  void OnSet(wxCommandEvent& event);

  wxTextCtrl* frameRateText = nullptr;
  wxTextCtrl* rotationRpmText = nullptr;
  wxTextCtrl* flyRpmText = nullptr;
  wxTextCtrl* degreesText = nullptr;
  wxTextCtrl* copiesText = nullptr;
  wxTextCtrl* distancePerSecondText = nullptr;
  wxTextCtrl* countText = nullptr;
  vtkSmartPointer<vtkWindowToImageFilter> captureFilter;
  bool recording = false;
  // The main window's light switches, lights and "allow roll" flag; null while it has none to hand over.
  bool* topLightOn = nullptr;
  bool* angledLightOn = nullptr;
  bool* allowRoll = nullptr;
  vtkLight* topLight = nullptr;
  vtkLight* angledLight = nullptr;
  MyComboBox* qualityCombo = nullptr;
  wxButton* recordButton = nullptr;
  std::vector<itk::Point<double, 3>> positions, focalPoints;
  std::vector<double> rolls;
  std::vector<itk::Point<double, 3>> paddedPositions, paddedFocalPoints;
  std::vector<double> paddedRolls;
  vtkRenderWindow* renderWindow = nullptr;  // the 3D view's, set by the display rebuilds
  wxRadioButton* clockwiseRadio = nullptr;
  wxRadioButton* counterClockwiseRadio = nullptr;
  wxRichTextCtrl* outputPane = nullptr;
  cv::VideoWriter* screenWriter = nullptr;
  // The main window's answers for the tests; the dialogs ask when unset.
  const FileQuestions* questions = nullptr;

  // The stored poses as one list.
  std::vector<CameraPose> Poses() const;

private:
  vtkRenderer* Renderer() const;
  vtkCamera* Camera() const;
  void ApplyPose(const CameraPose& pose);
  void ShowPose();  // clipping range, lights that follow the camera, render
  void UpdateCount();
  vtkSmartPointer<vtkWindowToImageFilter> NewGrabFilter();
  // One camera step of the rotation movie by `degrees` (negative: counter-clockwise), lights first.
  void TurnCameraStep(float degrees);
  cv::Size recordingSize;
  // The file, grab size and frame count of the recording under way.
  std::string recordingPath;
  cv::Size grabSize;
  long recordedFrames = 0;
};
