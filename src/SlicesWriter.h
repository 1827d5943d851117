#pragma once
// The image-sequence window: writes a volume as numbered 2D pictures, one per
// slice along the third axis, into a chosen folder; for a grey volume with a
// mask also one black-and-white picture per label 1 to 6 and slice. Nothing
// in the program constructs it; its "Generate" posts a request the main
// window does not handle.

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <wx/frame.h>

#include <string>
#include <vector>

class MyCheckBox;
class MyComboBox;
class wxRichTextCtrl;
class wxTextCtrl;

enum SlicesWriterId { ID_SLICES_WRITER_SELECT = 6569, ID_SLICES_WRITER_GENERATE = 6571 };

// The slices F, F + K + 1, ... up to L, L limited to the last of `depth`
// slices; F and K below 0 count as 0.
std::vector<long> SequenceSlices(long first, long last, long skip, long depth);

class SlicesWriter : public wxFrame {
public:
  SlicesWriter(const wxString& title, wxFrame* mainWindow);
  ~SlicesWriter() override;

  void OnGetDirectorySource(wxCommandEvent& event);
  void OnSaveImageSequence(wxCommandEvent& event);
  // Both write under a progress window with Cancel, through a folder of
  // their own, so that a Cancel or a failure leaves the folder as it was;
  // false, with a line in the output control, when a picture could not be
  // written or the save was cancelled.
  bool SaveImageSequence();
  bool SaveImageSequenceRGB();
  void OnClose(wxCloseEvent& event);

  wxRichTextCtrl* outputPane = nullptr;
  wxTextCtrl* firstSliceCtrl = nullptr;
  wxTextCtrl* lastSliceCtrl = nullptr;
  wxTextCtrl* skipCtrl = nullptr;
  wxTextCtrl* directoryCtrl = nullptr;
  MyComboBox* imageTypeCombo = nullptr;
  MyCheckBox* overwriteCheck = nullptr;
  itk::Image<itk::RGBPixel<unsigned char>, 3>::Pointer imageRGB;
  itk::Image<float, 3>::Pointer image;
  itk::Image<unsigned char, 3>::Pointer mask;
};
