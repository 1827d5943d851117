/*
 * Collects folders, a picture type and output settings, then runs one of two conversions over the
 * picture set. The Select buttons only fill text fields, and the fields are read when a conversion
 * button is pressed. Both conversion handlers redirect the output first, let ReadJob gather the
 * settings they share, pass the job on and report the counts. They end with Close, after an error
 * too, and OnClose hides the window with its fields intact. The constructor leaves outputPane and
 * questions null, and the handlers pass them on as they are.
 */
#include "Converter.h"

#include "DataLoader.h"
#include "ExportDialogs.h"
#include "ImageFolderTools.h"
#include "MyClasses.h"
#include "Messages.h"
#include "PageControls.h"
#include "TextNumbers.h"
#include "ToolWindows.h"
#include "WindowYield.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <iostream>

namespace {

wxButton* SelectButton(wxWindow* parent, int id, const wxString& tooltip)
{
  auto* button = new wxButton(parent, id, "Select", wxDefaultPosition, wxSize(70, 26));
  button->SetToolTip(wxGetTranslation(tooltip));
  return button;
}

// The field stays editable, so a path can be typed as well as selected; whatever it holds is
// judged only when a conversion starts.
wxTextCtrl* PathField(wxWindow* parent)
{
  return new wxTextCtrl(parent, wxID_ANY, "", wxDefaultPosition, wxSize(280, -1), wxTE_PROCESS_ENTER);
}

}  // namespace

Converter::Converter(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(490, 245), kHelpWindowStyle)
{
  auto* panel = new wxPanel(this);
  auto* column = new wxBoxSizer(wxVERTICAL);
  const int centred = wxALIGN_CENTER_VERTICAL;
  column->AddSpacer(10);
  // Each entry carries the address of a member pointer, through which the loop stores the control
  // it creates. A new path row needs an entry here, a member, an id and a Bind call below.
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
    // The first row already has the spacer of 10 above it, so only the later rows get a gap.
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
  // Four columns filled row by row: the first four items are the headings, the next four the
  // source type group, the two pixel sizes and the convert group.
  auto* grid = new wxFlexGridSizer(4, 2, 2);
  grid->Add(new MyStaticText(panel, wxID_ANY, ""));
  grid->Add(new MyStaticText(panel, wxID_ANY, "X"), 0, wxALIGN_CENTER_HORIZONTAL);
  grid->Add(new MyStaticText(panel, wxID_ANY, "Y"), 0, wxALIGN_CENTER_HORIZONTAL);
  // An empty fourth heading cell. Without it the source type group would become the last item of
  // the heading row and every later item would move up one cell.
  grid->Add(1, 1);
  auto* typeGroup = new wxBoxSizer(wxHORIZONTAL);
  typeGroup->AddSpacer(5);
  typeGroup->Add(new MyStaticText(panel, wxID_ANY, "Source type:"), 0, centred);
  typeGroup->AddSpacer(3);
  const wxString types[] = {"TIF", "TIFF", "PNG", "BMP", "JPG", "JPEG"};
  // The 6 must equal the number of entries in types, as the control reads that many strings from
  // the array.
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
  // The JPEG conversion: quality in percent and a whole shrink factor.
  auto* jpegRow = new wxBoxSizer(wxHORIZONTAL);
  jpegRow->AddSpacer(5);
  jpegRow->Add(new MyStaticText(panel, wxID_ANY, "JPEG quality:"), 0, centred);
  jpegRow->AddSpacer(3);
  // A plain text field accepts any input, so ConvertFilesToJPG checks the range itself.
  jpegQuality = new wxTextCtrl(panel, wxID_ANY, "90", wxDefaultPosition, wxSize(50, -1));
  jpegQuality->SetToolTip(wxGetTranslation("JPEG quality in percent (0 to 100)"));
  jpegRow->Add(jpegQuality, 0, centred);
  jpegRow->AddSpacer(8);
  jpegRow->Add(new MyStaticText(panel, wxID_ANY, "Shrink:"), 0, centred);
  jpegRow->AddSpacer(3);
  // The control keeps its value between 1 and 64, so the conversion never receives a zero or
  // negative factor and the handler needs no check.
  scaleFactor = new wxSpinCtrl(panel, wxID_ANY, "1", wxDefaultPosition, wxSize(90, -1), wxSP_ARROW_KEYS, 1, 64, 1);
  scaleFactor->SetToolTip(wxGetTranslation("Divide width and height by this factor"));
  jpegRow->Add(scaleFactor, 0, centred);
  jpegRow->AddSpacer(8);
  auto* toJpeg = new wxButton(panel, ID_CONVERTER_TO_JPEG, "To JPEG", wxDefaultPosition, wxSize(70, 26));
  toJpeg->SetToolTip(wxGetTranslation("Convert images to JPEG files"));
  jpegRow->Add(toJpeg, 0, centred);
  column->Add(jpegRow, 0, wxLEFT | wxTOP, 5);
  panel->SetSizer(column);

  // The handlers are bound on the frame and told apart by id; the button events reach it by
  // travelling up through the panel.
  Bind(wxEVT_BUTTON, &Converter::OnGetDirectorySource, this, ID_CONVERTER_SOURCE);
  Bind(wxEVT_BUTTON, &Converter::OnGetDirectoryTarget, this, ID_CONVERTER_TARGET);
  Bind(wxEVT_BUTTON, &Converter::OnGetImage, this, ID_CONVERTER_FLAT_FIELD);
  Bind(wxEVT_BUTTON, &Converter::ConvertFiles, this, ID_CONVERTER_CONVERT);
  Bind(wxEVT_BUTTON, &Converter::ConvertFilesToJPG, this, ID_CONVERTER_TO_JPEG);
  Bind(wxEVT_CLOSE_WINDOW, &Converter::OnClose, this);
}

void Converter::OnGetDirectorySource(wxCommandEvent& /*event*/)
{
  // An empty answer leaves the path already in the field untouched.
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

namespace {

// Writes to std::cout, so it has to be called while the redirection of the handler is still alive
// to reach the pane.
void ReportCounts(const ConversionCounts& counts)
{
  std::cout << "Written: " << counts.written << ", failed: " << counts.failed << ", skipped: " << counts.skipped
            << std::endl;
}

}  // namespace

// The job is filled even when the result is false, so callers must not use it then. The source
// folder and the extension pass through unchecked; only the target folder is tested.
bool Converter::ReadJob(PictureSetConversion& job)
{
  job.sourceFolder = NarrowPath(sourceDir->GetValue());
  job.targetFolder = NarrowPath(targetDir->GetValue());
  job.extension = std::string(sourceType->GetValue().mb_str());
  job.overwrite = overwrite->GetValue();
  if (!wxFileName::DirExists(targetDir->GetValue())) {
    std::cout << "error: the target directory does not exist: " << job.targetFolder << std::endl;
    return false;
  }
  return true;
}

void Converter::ConvertFiles(wxCommandEvent& /*event*/)
{
  // Held in a local until the handler returns, so every message down to the last line is written
  // during its lifetime.
  auto redirect = RedirectOutputTo(outputPane);
  std::cout << "converting" << std::endl;
  // The means are a member and outlast a run. Without this reset, a run with no flat-field image
  // would pass on the means of an earlier one.
  flatFieldMean = {{0, 0, 0}};
  // Stays null when the field is empty, and the conversion then receives a null picture together
  // with zero means.
  ColourPicture2D::Pointer flat;
  bool stop = false;
  if (!flatFieldImage->GetValue().empty()) {
    std::string error;
    flat = ReadColourPicture(NarrowPath(flatFieldImage->GetValue()), false, error);
    if (!flat) {
      // Converting without the correction the user asked for would look like success.
      std::cout << "error: " << error << std::endl;
      // Skips the conversion but not the end of the handler: the closing line is still printed and
      // the window still closes.
      stop = true;
    } else {
      flatFieldMean = ChannelMeans(flat);
    }
  }
  PictureSetConversion job;
  // The order matters: after a failed flat-field image ReadJob is not called, so a second error
  // about the folder can't follow.
  if (!stop && ReadJob(job)) {
    const float sizeX = static_cast<float>(ReadDecimal(std::string(pixelSizeX->GetValue().mb_str())));
    const float sizeY = static_cast<float>(ReadDecimal(std::string(pixelSizeY->GetValue().mb_str())));
    ReportCounts(ConvertToPyramidFiles(job, flat, flatFieldMean, sizeX, sizeY, std::cout,
                                       [] { YieldBetweenSteps(true); }));
  }
  // Printed after failures as well, so this line is no sign of success; the counts line appears
  // only when a conversion ran.
  std::cout << "Done" << std::endl;
  Close();
}

// Uses the same job as ConvertFiles but neither the flat-field image nor the pixel sizes. The
// quality is tested before the folders: 0 and 100 pass, while -1 or 101 ends in an error without
// ReadJob being called. The test also makes the later cast from long to int lossless.
void Converter::ConvertFilesToJPG(wxCommandEvent& /*event*/)
{
  auto redirect = RedirectOutputTo(outputPane);
  std::cout << "converting" << std::endl;
  const long quality = ReadInteger(std::string(jpegQuality->GetValue().mb_str()));
  PictureSetConversion job;
  if (quality < 0 || quality > 100)
    std::cout << "error: the JPEG quality must lie between 0 and 100" << std::endl;
  else if (ReadJob(job))
    ReportCounts(ConvertToJpegFiles(job, static_cast<int>(quality), scaleFactor->GetValue(), std::cout,
                                    [] { YieldBetweenSteps(true); }));
  std::cout << "Done" << std::endl;
  Close();
}

void Converter::OnClose(wxCloseEvent& /*event*/)
{
  // The frame is not destroyed, so its controls and their contents survive the Close call of a
  // handler.
  Show(false);
}
