/*
 * Builds a small tool window and runs its command inside the button handler. Select fills the
 * directory field; Generate then lists the folder's pictures of the chosen type, reads them one
 * after another, keeps those that share the first one's size, and has MedianIntoFirst reduce them
 * to the image that is written out. All pictures kept are in memory together until the handler
 * returns. The constructor leaves outputPane and questions null, so the creator of the window has
 * to set them.
 */
#include "AverageImages.h"

#include "DataLoader.h"
#include "ExportDialogs.h"
#include "ImageFolderTools.h"
#include "ImageWriters.h"
#include "MyClasses.h"
#include "Messages.h"
#include "PageControls.h"
#include "ToolWindows.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <iostream>
#include <stdexcept>

AverageImages::AverageImages(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(500, 500), kHelpWindowStyle)
{
  auto* panel = new wxPanel(this);
  auto* column = new wxBoxSizer(wxVERTICAL);
  const int centred = wxALIGN_CENTER_VERTICAL;
  column->AddSpacer(10);
  auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
  folderRow->Add(new MyStaticText(panel, wxID_ANY, "Directory:"), 0, centred);
  directory = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxSize(300, -1), wxTE_PROCESS_ENTER);
  folderRow->Add(directory, 0, centred | wxLEFT, 5);
  auto* select = new wxButton(panel, ID_AVERAGE_SELECT, "Select", wxDefaultPosition, wxSize(75, -1));
  select->SetToolTip(wxGetTranslation("Select directory"));
  folderRow->Add(select, 0, centred | wxLEFT, 5);
  column->Add(folderRow, 0, wxLEFT, 5);
  column->AddSpacer(10);
  auto* typeRow = new wxBoxSizer(wxHORIZONTAL);
  typeRow->Add(new MyStaticText(panel, wxID_ANY, "Source type:"), 0, centred);
  const wxString types[] = {"TIF", "PNG", "BMP", "JPG"};
  // The count 4 has to match the number of entries in types.
  sourceType = new MyComboBox(panel, wxID_ANY, "JPG", wxDefaultPosition, wxSize(60, -1), 4, types);
  sourceType->SetToolTip(wxGetTranslation("Select source image extension"));
  typeRow->Add(sourceType, 1, centred | wxLEFT, 5);
  overwrite = new MyCheckBox(panel, wxID_ANY, "overwrite");
  overwrite->SetToolTip(wxGetTranslation("Overwrite files with the same name"));
  typeRow->Add(overwrite, 0, centred | wxLEFT, 5);
  auto* generate = new wxButton(panel, ID_AVERAGE_GENERATE, "Generate", wxDefaultPosition, wxSize(75, -1));
  generate->SetToolTip(wxGetTranslation("Write the median image of the folder"));
  typeRow->Add(generate, 0, centred | wxLEFT, 5);
  column->Add(typeRow, 0, wxLEFT, 5);
  column->AddSpacer(10);
  panel->SetSizer(column);

  // Button clicks are command events and travel up from the panel to the frame, so binding here by
  // identifier is enough.
  Bind(wxEVT_BUTTON, &AverageImages::OnGetDirectorySource, this, ID_AVERAGE_SELECT);
  Bind(wxEVT_BUTTON, &AverageImages::Generate, this, ID_AVERAGE_GENERATE);
  Bind(wxEVT_CLOSE_WINDOW, &AverageImages::OnClose, this);
}

double AverageImages::median(std::vector<int> values)
{
  // The parameter is this function's own copy, so it can be moved on and the caller's vector keeps
  // its order.
  return MedianOfValues(std::move(values));
}

double AverageImages::minimum(std::vector<int> values)
{
  if (values.empty())
    throw std::domain_error("median of an empty vector");
  // The start value is also the cap: {7, 3} gives 3, but {200000, 150000} gives 100000.
  int smallest = 100000;
  for (int v : values)
    smallest = std::min(smallest, v);
  return smallest;
}

void AverageImages::OnGetDirectorySource(wxCommandEvent& /*event*/)
{
  // An empty answer leaves the directory already entered as it is.
  const wxString folder = AskFolder(this, questions);
  if (!folder.empty())
    directory->SetValue(folder);
}

void AverageImages::Generate(wxCommandEvent& /*event*/)
{
  // Held in a local until the handler returns, so it spans every message printed below, early
  // returns included.
  auto redirect = RedirectOutputTo(outputPane);
  std::cout << "converting" << std::endl;
  const std::string folder = NarrowPath(directory->GetValue());
  const std::string outputName = "average.jpg";
  const std::string output = JoinPath(folder, outputName);
  // Tested before any picture is read, so a refused run ends at once and leaves the existing file
  // alone.
  if (!overwrite->GetValue() && wxFileName::FileExists(wxString(output))) {
    std::cout << "A file with the same name already exists: " << output << "; tick \"overwrite\" to replace it."
              << std::endl;
    return;
  }
  std::vector<ColourPicture2D::Pointer> pictures;
  for (const std::string& name : MatchingFileNames(folder, std::string(sourceType->GetValue().mb_str()))) {
    // The result of an earlier run is no input of this one.
    if (name == outputName)
      continue;
    const std::string path = JoinPath(folder, name);
    std::cout << "Reading: " << path << std::endl;
    std::string error;
    ChildFailure failure;
    auto picture = ReadColourPicture(path, false, error, &failure);
    // A picture that cannot be read is reported and skipped; the rest still enter the median.
    if (!picture) {
      std::cout << "error: " << error << std::endl;
      // A cancelled read ends the command: no average of the pictures read so far.
      if (failure.cancelled)
        return;
      continue;
    }
    // The median needs every picture on the first one's grid.
    if (!pictures.empty() &&
        picture->GetBufferedRegion().GetSize() != pictures[0]->GetBufferedRegion().GetSize()) {
      // The first readable picture sets the size. With 640 x 480, 800 x 600 and 640 x 480 the
      // second is dropped and the median is taken over the other two.
      std::cout << "error: " << path << " differs in size from the first image, left out" << std::endl;
      continue;
    }
    pictures.push_back(picture);
  }
  std::cout << "size: " << pictures.size() << std::endl;
  // Without a readable picture there is no pictures[0] for the lines below to use.
  if (pictures.empty())
    return;
  const auto size = pictures[0]->GetBufferedRegion().GetSize();
  std::cout << "imageSizeX: " << size[0] << std::endl;
  std::cout << "imageSizeY: " << size[1] << std::endl;
  // The result replaces the pixels of pictures[0], which is why that picture is the one written.
  MedianIntoFirst(pictures);
  std::cout << "Writing: " << output << std::endl;
  std::string error;
  if (!WriteImageFile(pictures[0].GetPointer(), output, false, error)) {
    std::cout << "Error writing file: " << error << std::endl;
    Close();
  }
  std::cout << "Done" << std::endl;
  Close();
}

void AverageImages::OnClose(wxCloseEvent& /*event*/)
{
  // The window is only hidden: without Skip() or Destroy() the frame object stays alive. Generate
  // comes here through Close() while it is still running, so destroying the object at this point
  // would pull it from under that handler.
  Show(false);
}
