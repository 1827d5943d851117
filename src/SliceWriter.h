#pragma once
// The slice writer: saves the slice one view showed when its "Save slice"
// button was pressed (image slice and, with a mask, the mask slice) as a 2D
// image file. One instance lives for the whole run; closing it only hides it.

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <wx/frame.h>

class wxRichTextCtrl;
struct FileQuestions;

enum SliceWriterId { ID_SLICE_WRITER_SET = 6572, ID_SLICE_WRITER_SAVE = 6573, ID_SLICE_WRITER_SAVE_MASK = 6574 };

class SliceWriter : public wxFrame {
public:
  explicit SliceWriter(const wxString& title);
  ~SliceWriter() override;

  // Asks for a file (types by the kind of slice) and writes the image slice.
  void SaveImage();
  // Writes the image slice to the path without asking; a failure is a line in the output pane.
  void Save(wxString path);
  void SaveMask(wxString path);

  void OnSave(wxCommandEvent& event);
  void OnSaveMask(wxCommandEvent& event);
  void OnClosePressed(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  // Bound to an id that no control carries: asks for a file name and keeps nothing.
  void OnSet(wxCommandEvent& event);

  itk::Image<float, 2>::Pointer slice;
  // The same grey slice as a volume one voxel thick in its place, which a
  // volume format writes with the slice's position across the cut.
  itk::Image<float, 3>::Pointer sliceVolume;
  itk::Image<itk::RGBPixel<unsigned char>, 2>::Pointer sliceRGB;
  itk::Image<unsigned char, 2>::Pointer sliceMask;
  // The display window the grey slice was shown through (the grey table's
  // range): picture formats get it as 8 bits.
  double level = 127.5, window = 255.0;
  wxRichTextCtrl* outputPane = nullptr;
  const FileQuestions* questions = nullptr;

private:
  // The end of every save: a written slice (`what`) is named with its file in
  // the output pane; a failure is said in a box and leaves no empty file behind.
  void Finish(const wxString& path, const wxString& what, bool written, const std::string& error);
};

// File types offered for a grey slice, a colour slice and a mask slice.
extern const char* const kGreySliceWildcard;
extern const char* const kColourSliceWildcard;
extern const char* const kMaskSliceWildcard;
