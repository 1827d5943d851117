#pragma once
// "Image set converter": converts every picture of one type in a folder into
// a pyramid BMP file in another folder, optionally flat-field corrected first,
// or into a JPEG file of a chosen quality, optionally shrunk. Each call of its
// command makes a new window.

#include <wx/frame.h>

#include <array>

class MyCheckBox;
class MyComboBox;
class wxRichTextCtrl;
class wxSpinCtrl;
class wxTextCtrl;
struct FileQuestions;
struct PictureSetConversion;

enum ConverterId {
  ID_CONVERTER_SOURCE = 6321, ID_CONVERTER_TARGET = 6322, ID_CONVERTER_FLAT_FIELD = 6323, ID_CONVERTER_CONVERT = 6324,
  ID_CONVERTER_TO_JPEG = 6325,
};

class Converter : public wxFrame {
public:
  explicit Converter(const wxString& title);

  void OnGetDirectorySource(wxCommandEvent& event);
  void OnGetDirectoryTarget(wxCommandEvent& event);
  void OnGetImage(wxCommandEvent& event);
  void ConvertFiles(wxCommandEvent& event);
  void ConvertFilesToJPG(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);

  wxRichTextCtrl* outputPane = nullptr;
  wxTextCtrl* sourceDir = nullptr;
  wxTextCtrl* targetDir = nullptr;
  wxTextCtrl* flatFieldImage = nullptr;
  MyComboBox* sourceType = nullptr;
  MyCheckBox* overwrite = nullptr;
  wxTextCtrl* jpegQuality = nullptr;
  wxSpinCtrl* scaleFactor = nullptr;
  std::array<int, 3> flatFieldMean{{0, 0, 0}};
  wxTextCtrl* pixelSizeX = nullptr;
  wxTextCtrl* pixelSizeY = nullptr;
  const FileQuestions* questions = nullptr;

private:
  // The folders and the overwrite rule of the window; false (with a line in the
  // pane) when the target folder does not exist.
  bool ReadJob(PictureSetConversion& job);
};
