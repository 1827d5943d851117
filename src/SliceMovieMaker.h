#pragma once
// The slice movie window: a video with one frame per slice along the axis of
// one slice view, built from the voxels (no overlays). One instance lives for
// the whole run; closing it only hides it.

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <vtkScalarsToColors.h>
#include <vtkSmartPointer.h>

#include <wx/frame.h>

class wxRichTextCtrl;
class wxTextCtrl;
struct FileQuestions;

enum SliceMovieMakerId { ID_SLICE_MOVIE_SAVE = 6568 };

class SliceMovieMaker : public wxFrame {
public:
  explicit SliceMovieMaker(const wxString& title);
  ~SliceMovieMaker() override;

  void OnSave(wxCommandEvent& event);
  void OnClosePressed(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  // Writes the movie to the path without asking; false (and a line in the output pane) when it could not.
  bool WriteMovie(const wxString& path);
  // Hiding the window lets go of the volumes and the table: the next opening hands over the current ones.
  bool Show(bool show = true) override;

  vtkSmartPointer<vtkScalarsToColors> lookupTable;
  itk::Image<itk::RGBPixel<unsigned char>, 3>::Pointer volumeRGB;
  itk::Image<float, 3>::Pointer volume;
  wxTextCtrl* frameRate = nullptr;
  int view = 0;  // 0 view 1 (coronal), 1 view 2 (sagittal), 2 view 3 (axial)
  bool isRGB = false;
  wxRichTextCtrl* outputPane = nullptr;
  const FileQuestions* questions = nullptr;
};
