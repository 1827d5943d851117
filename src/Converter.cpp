#include "Converter.h"

#include "DataLoader.h"
#include "ExportDialogs.h"
#include "ImageFolderTools.h"
#include "MyClasses.h"
#include "Messages.h"
#include "PageControls.h"
#include "TextNumbers.h"
#include "ToolWindows.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <iostream>

namespace {

wxButton* SelectButton(wxWindow* parent, int id, const wxString& tooltip)
{
  auto* button = new wxButton(parent, id, "Select", wxDefaultPosition, wxSize(70, 26));
  button->SetToolTip(wxGetTranslation(tooltip));
  return button;
}

wxTextCtrl* PathField(wxWindow* parent)
{
  return new wxTextCtrl(parent, wxID_ANY, "", wxDefaultPosition, wxSize(280, -1), wxTE_PROCESS_ENTER);
}

}  // namespace

Converter::Converter(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(490, 210), kHelpWindowStyle)
{
  auto* panel = new wxPanel(this);
  auto* column = new wxBoxSizer(wxVERTICAL);
  const int centred = wxALIGN_CENTER_VERTICAL;
  column->AddSpacer(10);
  const struct {
    const char* label;
    int gap;
    wxTextCtrl** field;
    int id;
    const char* tooltip;
  } rows[] = {
      {"Source directory:", 0, &sourceDir, ID_CONVERTER_SOURCE, "Select directory"},
      {"Target directory:", 3, &targetDir, ID_CONVERTER_TARGET, "Select directory"},
      {"Flat-field image:", 3, &flatFieldImage, ID_CONVERTER_FLAT_FIELD, "Select flat-field image"},
  };
  for (const auto& r : rows) {
    if (r.field != &sourceDir)
      column->AddSpacer(5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new MyStaticText(panel, wxID_ANY, r.label), 0, centred);
    row->AddSpacer(r.gap);
    *r.field = PathField(panel);
    row->Add(*r.field, 0, centred | wxLEFT, 5);
    row->Add(SelectButton(panel, r.id, r.tooltip), 0, centred | wxLEFT, 5);
    column->Add(row, 0, wxLEFT, 10);
  }
  auto* grid = new wxFlexGridSizer(4, 2, 2);
  grid->Add(new MyStaticText(panel, wxID_ANY, ""));
  grid->Add(new MyStaticText(panel, wxID_ANY, "X"), 0, wxALIGN_CENTER_HORIZONTAL);
  grid->Add(new MyStaticText(panel, wxID_ANY, "Y"), 0, wxALIGN_CENTER_HORIZONTAL);
  grid->Add(1, 1);
  auto* typeGroup = new wxBoxSizer(wxHORIZONTAL);
  typeGroup->AddSpacer(5);
  typeGroup->Add(new MyStaticText(panel, wxID_ANY, "Source type:"), 0, centred);
  typeGroup->AddSpacer(3);
  const wxString types[] = {"TIF", "TIFF", "PNG", "BMP", "JPG", "JPEG"};
  sourceType = new MyComboBox(panel, wxID_ANY, "JPG", wxDefaultPosition, wxSize(60, -1), 6, types);
  sourceType->SetToolTip(wxGetTranslation("Select source image extension"));
  typeGroup->Add(sourceType, 0, centred);
  typeGroup->AddSpacer(8);
  typeGroup->Add(new MyStaticText(panel, wxID_ANY, "Pixel size:"), 0, centred);
  grid->Add(typeGroup, 0, centred);
  pixelSizeX = new wxTextCtrl(panel, wxID_ANY, "2.24", wxDefaultPosition, wxSize(50, -1));
  pixelSizeX->SetToolTip(wxGetTranslation("Pixel size X-axis"));
  pixelSizeY = new wxTextCtrl(panel, wxID_ANY, "2.24", wxDefaultPosition, wxSize(50, -1));
  pixelSizeY->SetToolTip(wxGetTranslation("Pixel size Y-axis"));
  grid->Add(pixelSizeX, 0, centred);
  grid->Add(pixelSizeY, 0, centred);
  auto* convertGroup = new wxBoxSizer(wxHORIZONTAL);
  overwrite = new MyCheckBox(panel, wxID_ANY, "overwrite");
  overwrite->SetToolTip(wxGetTranslation("Overwrite files with the same name"));
  convertGroup->Add(overwrite, 0, centred);
  convertGroup->AddSpacer(8);
  auto* convert = new wxButton(panel, ID_CONVERTER_CONVERT, "Convert", wxDefaultPosition, wxSize(70, 26));
  convert->SetToolTip(wxGetTranslation("Convert images"));
  convertGroup->Add(convert, 0, centred);
  grid->Add(convertGroup, 0, centred);
  column->Add(grid, 0, wxLEFT | wxTOP, 5);
  panel->SetSizer(column);

  Bind(wxEVT_BUTTON, &Converter::OnGetDirectorySource, this, ID_CONVERTER_SOURCE);
  Bind(wxEVT_BUTTON, &Converter::OnGetDirectoryTarget, this, ID_CONVERTER_TARGET);
  Bind(wxEVT_BUTTON, &Converter::OnGetImage, this, ID_CONVERTER_FLAT_FIELD);
  Bind(wxEVT_BUTTON, &Converter::ConvertFiles, this, ID_CONVERTER_CONVERT);
  Bind(wxEVT_CLOSE_WINDOW, &Converter::OnClose, this);
}

void Converter::OnGetDirectorySource(wxCommandEvent& /*event*/)
{
  const wxString folder = AskFolder(this, questions);
  if (!folder.empty())
    sourceDir->SetValue(folder);
}

void Converter::OnGetDirectoryTarget(wxCommandEvent& /*event*/)
{
  const wxString folder = AskFolder(this, questions);
  if (!folder.empty())
    targetDir->SetValue(folder);
}

void Converter::OnGetImage(wxCommandEvent& /*event*/)
{
  const wxString path = AskOpenFile(nullptr, questions, "All files (*.*)|*.*");
  if (!path.empty())
    flatFieldImage->SetValue(path);
}

void Converter::ConvertFiles(wxCommandEvent& /*event*/)
{
  auto redirect = RedirectOutputTo(outputPane);
  std::cout << "converting" << std::endl;
  const std::string extension(sourceType->GetValue().mb_str());
  flatFieldMean = {{0, 0, 0}};
  ColourPicture2D::Pointer flat;
  bool stop = false;
  if (!flatFieldImage->GetValue().empty()) {
    std::string error;
    flat = ReadColourPicture(NarrowPath(flatFieldImage->GetValue()), false, error);
    if (!flat) {
      // Converting without the correction the user asked for would look like success.
      std::cout << "error: " << error << std::endl;
      stop = true;
    } else {
      flatFieldMean = ChannelMeans(flat);
    }
  }
  const std::string source = NarrowPath(sourceDir->GetValue());
  const std::string target = NarrowPath(targetDir->GetValue());
  if (!stop && !wxFileName::DirExists(targetDir->GetValue())) {
    std::cout << "error: the target directory does not exist: " << target << std::endl;
    stop = true;
  }
  for (const std::string& name : stop ? std::vector<std::string>() : MatchingFileNames(source, extension)) {
    const std::string input = JoinPath(source, name);
    const std::string output = JoinPath(target, WithoutExtension(name) + ".p.bmp");
    if (!overwrite->GetValue() && wxFileName::FileExists(wxString(output))) {
      std::cout << "A file with the same name already exists, skipping." << std::endl;
      continue;
    }
    std::cout << "Reading: " << input << std::endl;
    const std::string inputExtension = name.substr(name.find_last_of('.') + 1);
    const bool jpeg = inputExtension == "jpg" || inputExtension == "JPG" || inputExtension == "jpeg" ||
                      inputExtension == "JPEG";
    std::string error;
    auto picture = ReadColourPicture(input, jpeg, error);
    if (!picture) {
      std::cout << "error: " << error << std::endl;
      continue;
    }
    if (flat && !CorrectFlatField(picture, flat, flatFieldMean)) {
      std::cout << "error: the flat-field image differs in size from " << input << ", skipping." << std::endl;
      continue;
    }
    std::cout << "Writing: " << output << std::endl;
    const float sizeX = static_cast<float>(ReadDecimal(std::string(pixelSizeX->GetValue().mb_str())));
    const float sizeY = static_cast<float>(ReadDecimal(std::string(pixelSizeY->GetValue().mb_str())));
    (void)sizeX;
    (void)sizeY;
    // The pyramid BMP writer of the file formats is called here once it exists.
    std::cout << "error: pyramid BMP files cannot be written in this build" << std::endl;
    wxSafeYield(nullptr, true);
  }
  std::cout << "Done" << std::endl;
  Close();
}

void Converter::OnClose(wxCloseEvent& /*event*/)
{
  Show(false);
}
