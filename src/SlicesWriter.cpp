#include "SlicesWriter.h"

#include "DataLoader.h"
#include "ExportDialogs.h"
#include "ImageFolderTools.h"
#include "ImageWriters.h"
#include "Messages.h"
#include "MyClasses.h"
#include "PageControls.h"
#include "TextNumbers.h"
#include "ToolWindows.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <iostream>

std::vector<long> SequenceSlices(long first, long last, long skip, long depth)
{
  std::vector<long> slices;
  first = std::max(0L, first);
  skip = std::max(0L, skip);
  if (last >= depth)
    last = depth - 1;
  for (long s = first; s <= last; s += skip + 1)
    slices.push_back(s);
  return slices;
}

SlicesWriter::SlicesWriter(const wxString& title, wxFrame* mainWindow)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(480, 125), kHelpWindowStyle)
{
  SetParent(mainWindow);
  auto* panel = new wxPanel(this);
  auto* column = new wxBoxSizer(wxVERTICAL);
  const int centred = wxALIGN_CENTER_VERTICAL;
  column->AddSpacer(10);
  auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
  folderRow->Add(new MyStaticText(panel, wxID_ANY, "Directory:"), 0, centred | wxRIGHT, 5);
  folderRow->AddSpacer(11);
  directoryCtrl = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxSize(300, -1), wxTE_PROCESS_ENTER);
  folderRow->Add(directoryCtrl, 0, wxTOP, 2);
  auto* select = new wxButton(panel, ID_SLICES_WRITER_SELECT, "Select", wxDefaultPosition, wxSize(70, 26));
  select->SetToolTip(wxGetTranslation("Select directory"));
  folderRow->Add(select, 0, centred | wxLEFT, 5);
  column->Add(folderRow, 0, wxLEFT, 10);
  column->AddSpacer(10);
  auto* typeRow = new wxBoxSizer(wxHORIZONTAL);
  typeRow->Add(new MyStaticText(panel, wxID_ANY, "Image type:"), 0, centred | wxRIGHT, 5);
  imageTypeCombo = new MyComboBox(panel, wxID_ANY, "JPG", wxDefaultPosition, wxSize(60, -1));
  for (const char* type : {"TIF", "PNG", "BMP", "JPG"})
    imageTypeCombo->Append(type);
  imageTypeCombo->SetToolTip(wxGetTranslation("Select source image extension"));
  typeRow->Add(imageTypeCombo, 1, wxTOP, 2);
  overwriteCheck = new MyCheckBox(panel, wxID_ANY, "overwrite");
  overwriteCheck->SetValue(false);
  overwriteCheck->SetToolTip(wxGetTranslation("Overwrite files with the same name"));
  typeRow->Add(overwriteCheck, 0, centred | wxLEFT, 5);
  typeRow->AddSpacer(164);
  auto* generate = new wxButton(panel, ID_SLICES_WRITER_GENERATE, "Generate", wxDefaultPosition, wxSize(70, 26));
  generate->SetToolTip(wxGetTranslation("Write the slices as pictures"));
  typeRow->Add(generate, 0, centred | wxLEFT, 5);
  column->Add(typeRow, 0, wxLEFT, 10);
  column->AddSpacer(10);
  panel->SetSizer(column);

  Bind(wxEVT_BUTTON, &SlicesWriter::OnGetDirectorySource, this, ID_SLICES_WRITER_SELECT);
  Bind(wxEVT_BUTTON, &SlicesWriter::OnSaveImageSequence, this, ID_SLICES_WRITER_GENERATE);
  Bind(wxEVT_CLOSE_WINDOW, &SlicesWriter::OnClose, this);
}

SlicesWriter::~SlicesWriter()
{
  imageRGB = nullptr;
  image = nullptr;
  mask = nullptr;
}

void SlicesWriter::OnGetDirectorySource(wxCommandEvent& /*event*/)
{
  const wxString folder = AskFolder(this, nullptr);
  if (!folder.empty())
    directoryCtrl->SetValue(folder);
}

void SlicesWriter::OnSaveImageSequence(wxCommandEvent& /*event*/)
{
  if (GetParent() == nullptr)
    return;
  auto* request = new wxCommandEvent(wxEVT_BUTTON, ID_SLICES_WRITER_GENERATE);
  GetParent()->GetEventHandler()->QueueEvent(request);
}

namespace {

long FieldNumber(const wxTextCtrl* field)
{
  return field != nullptr ? ReadInteger(std::string(field->GetValue().mb_str())) : 0;
}

// The folder made when missing; false when it cannot be.
bool FolderReady(const std::string& folder)
{
  return wxFileName::DirExists(wxString(folder)) || wxFileName::Mkdir(wxString(folder), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
}

}  // namespace

bool SlicesWriter::SaveImageSequence()
{
  auto redirect = RedirectOutputTo(outputPane);
  const std::string folder = NarrowPath(directoryCtrl->GetValue());
  if (folder.empty() || !image)
    return true;
  const auto size = image->GetLargestPossibleRegion().GetSize();
  const long width = static_cast<long>(size[0]), height = static_cast<long>(size[1]);
  ColourPicture::RegionType region;
  region.SetSize({{size[0], size[1]}});
  ColourPicture::SpacingType spacing;
  spacing[0] = image->GetSpacing()[0];
  spacing[1] = image->GetSpacing()[1];
  auto picture = ColourPicture::New();
  picture->SetRegions(region);
  picture->SetSpacing(spacing);
  picture->Allocate();
  auto labels = LabelPicture::New();
  labels->SetRegions(region);
  labels->SetSpacing(spacing);
  labels->Allocate();
  const std::string images = JoinPath(folder, "images");
  bool folders = FolderReady(images);
  for (int n = 1; n <= 6 && mask; ++n)
    folders = folders && FolderReady(JoinPath(folder, std::to_string(n)));
  if (!folders) {
    std::cout << "Error writing file: the folders under " << folder << " cannot be made" << std::endl;
    return false;
  }
  const float* voxels = image->GetBufferPointer();
  for (long s : SequenceSlices(FieldNumber(firstSliceCtrl), FieldNumber(lastSliceCtrl), FieldNumber(skipCtrl),
                               static_cast<long>(size[2]))) {
    const std::string path = JoinPath(images, std::to_string(s) + ".jpg");
    std::cout << path << std::endl;
    auto* out = picture->GetBufferPointer();
    for (long i = 0; i < width * height; ++i)
      out[i].Fill(SliceGreyLevel(voxels[s * width * height + i]));
    std::string error;
    if (!WriteImageFile(picture.GetPointer(), path, false, error)) {
      std::cout << "Error writing file: " << error << std::endl;
      return false;
    }
    if (!mask)
      continue;
    const unsigned char* labelVoxels = mask->GetBufferPointer();
    for (int n = 1; n <= 6; ++n) {
      const std::string maskPath = JoinPath(JoinPath(folder, std::to_string(n)), std::to_string(s) + ".png");
      std::cout << maskPath << std::endl;
      unsigned char* bw = labels->GetBufferPointer();
      for (long i = 0; i < width * height; ++i)
        bw[i] = labelVoxels[s * width * height + i] == n ? 255 : 0;
      if (!WriteImageFile(labels.GetPointer(), maskPath, false, error)) {
        std::cout << "Error writing file: " << error << std::endl;
        return false;
      }
    }
  }
  return true;
}

bool SlicesWriter::SaveImageSequenceRGB()
{
  auto redirect = RedirectOutputTo(outputPane);
  const std::string folder = NarrowPath(directoryCtrl->GetValue());
  if (folder.empty() || !imageRGB)
    return true;
  const auto size = imageRGB->GetLargestPossibleRegion().GetSize();
  const size_t pixels = size[0] * size[1];
  ColourPicture::RegionType region;
  region.SetSize({{size[0], size[1]}});
  ColourPicture::SpacingType spacing;
  spacing[0] = imageRGB->GetSpacing()[0];
  spacing[1] = imageRGB->GetSpacing()[1];
  auto picture = ColourPicture::New();
  picture->SetRegions(region);
  picture->SetSpacing(spacing);
  picture->Allocate();
  for (size_t i = 0; i < size[2]; ++i) {
    const std::string path = JoinPath(folder, std::to_string(i) + ".jpg");
    std::cout << path << std::endl;
    std::copy(imageRGB->GetBufferPointer() + i * pixels, imageRGB->GetBufferPointer() + (i + 1) * pixels,
              picture->GetBufferPointer());
    std::string error;
    if (!WriteImageFile(picture.GetPointer(), path, false, error)) {
      std::cout << "Error writing file: " << error << std::endl;
      return false;
    }
  }
  return true;
}

void SlicesWriter::OnClose(wxCloseEvent& /*event*/)
{
  Show(false);
}
