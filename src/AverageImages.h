#pragma once
// "Average Images": writes the per-pixel median of all pictures of one type in
// a folder as average.jpg into that folder. Each call of its command makes a new window.

#include <wx/frame.h>

#include <vector>

class MyCheckBox;
class MyComboBox;
class wxRichTextCtrl;
class wxTextCtrl;
struct FileQuestions;

enum AverageImagesId { ID_AVERAGE_SELECT = 6318, ID_AVERAGE_GENERATE = 6320 };

class AverageImages : public wxFrame {
public:
  explicit AverageImages(const wxString& title);

  void OnGetDirectorySource(wxCommandEvent& event);
  void Generate(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  static double median(std::vector<int> values);
  // Smallest value, never above 100000; nothing calls it.
  static double minimum(std::vector<int> values);

  wxRichTextCtrl* outputPane = nullptr;
  wxTextCtrl* directory = nullptr;
  MyComboBox* sourceType = nullptr;
  MyCheckBox* overwrite = nullptr;
  const FileQuestions* questions = nullptr;
};
