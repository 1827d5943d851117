/*
 * Turns a volume into numbered pictures, one per slice along the third axis. SaveImageSequence and
 * SaveImageSequenceRGB read the folder from the window, then pass a slice writer to WriteSequence,
 * which runs it in a temporary folder under a progress window. The slice writers fill one reused
 * picture per slice, save it and append its name to a shared list, which is printed only once the
 * whole save has succeeded. The volumes are public members to be set before a save. The Generate
 * button saves nothing itself: it queues a request to the parent window.
 */
#include "SlicesWriter.h"

#include "DataLoader.h"
#include "ExportDialogs.h"
#include "FileReplacement.h"
#include "FilterAbort.h"
#include "ImageFolderTools.h"
#include "ImageWriters.h"
#include "Messages.h"
#include "MyClasses.h"
#include "PageControls.h"
#include "SaveWithCancel.h"
#include "TextNumbers.h"
#include "ToolWindows.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <system_error>

// Both ends are limited before the loop: first -2, last 50, skip 2 and depth 10 give 0, 3, 6, 9. A
// first beyond the limited last, a negative last or a depth of 0 gives an empty list.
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
  // The frame is built without a parent and attached here; OnSaveImageSequence depends on this
  // link to find where its request goes.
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
  // QueueEvent takes ownership of the event, so it must be on the heap and is not deleted here.
  // The call returns at once; any handler runs later, from the event loop.
  auto* request = new wxCommandEvent(wxEVT_BUTTON, ID_SLICES_WRITER_GENERATE);
  GetParent()->GetEventHandler()->QueueEvent(request);
}

namespace {

long FieldNumber(const wxTextCtrl* field)
{
  // A field that was never set counts as 0; with all three missing, SequenceSlices gets 0, 0, 0
  // and yields slice 0 alone.
  return field != nullptr ? ReadInteger(std::string(field->GetValue().mb_str())) : 0;
}

// The folder made when missing; false when it cannot be.
bool FolderReady(const std::string& folder)
{
  // create_directories returns false for a folder that already exists, so is_directory has to be
  // asked first. The error_code overloads report file system failures without throwing.
  std::error_code failed;
  return std::filesystem::is_directory(folder, failed) || std::filesystem::create_directories(folder, failed);
}

// A picture of one slice of `volume`, with its in-plane spacing.
template <typename TPicture>
typename TPicture::Pointer PlaneLike(const itk::ImageBase<3>* volume)
{
  // Origin and direction keep their defaults. Allocate does not clear the pixels, so callers must
  // fill the whole plane before writing it.
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  typename TPicture::RegionType region;
  region.SetSize({{size[0], size[1]}});
  typename TPicture::SpacingType spacing;
  spacing[0] = volume->GetSpacing()[0];
  spacing[1] = volume->GetSpacing()[1];
  auto picture = TPicture::New();
  picture->SetRegions(region);
  picture->SetSpacing(spacing);
  picture->Allocate();
  return picture;
}

// The grey slices as "images/<slice>.jpg" in `folder` and, with a mask, the
// voxels of each label 1 to 6 white on black as "<label>/<slice>.png"; each
// file named in `written`. Asks filterabort::Check before each slice.
bool WriteGreySlices(const itk::Image<float, 3>* image, const itk::Image<unsigned char, 3>* mask,
                     const std::vector<long>& slices, const std::string& folder, std::vector<std::string>& written,
                     std::string& error)
{
  const auto size = image->GetLargestPossibleRegion().GetSize();
  // Slices lie one after another in the buffer, so slice s starts at s * pixels: for 512 by 512
  // voxels, slice 3 starts at 786432.
  const long pixels = static_cast<long>(size[0] * size[1]);
  const auto picture = PlaneLike<ColourPicture>(image);
  const auto labels = PlaneLike<LabelPicture>(image);
  const std::string images = JoinPath(folder, "images");
  // Folders come first, so that no picture is written when one cannot be made. After a failure the
  // && stops further attempts.
  bool folders = FolderReady(images);
  for (int n = 1; n <= 6 && mask; ++n)
    folders = folders && FolderReady(JoinPath(folder, std::to_string(n)));
  if (!folders) {
    error = "the folders under " + folder + " cannot be made";
    return false;
  }
  const float* voxels = image->GetBufferPointer();
  for (size_t k = 0; k < slices.size(); ++k) {
    filterabort::Check(static_cast<double>(k) / slices.size());
    const long s = slices[k];
    const std::string path = JoinPath(images, std::to_string(s) + ".jpg");
    auto* out = picture->GetBufferPointer();
    for (long i = 0; i < pixels; ++i)
      out[i].Fill(SliceGreyLevel(voxels[s * pixels + i]));
    if (!WriteImageFile(picture.GetPointer(), path, false, error))
      return false;
    // Recorded only after a successful write, under the folder given to this function;
    // WriteSequence turns the names into their final places.
    written.push_back(path);
    if (!mask)
      continue;
    // The mask is read at the image's offsets, so both must have the same size in voxels.
    const unsigned char* labelVoxels = mask->GetBufferPointer();
    // Each label gets its own picture even when the slice has none of its voxels; that picture is
    // then all black. Voxels with 0 or a label above 6 are white in no picture.
    for (int n = 1; n <= 6; ++n) {
      const std::string maskPath = JoinPath(JoinPath(folder, std::to_string(n)), std::to_string(s) + ".png");
      unsigned char* bw = labels->GetBufferPointer();
      for (long i = 0; i < pixels; ++i)
        bw[i] = labelVoxels[s * pixels + i] == n ? 255 : 0;
      if (!WriteImageFile(labels.GetPointer(), maskPath, false, error))
        return false;
      written.push_back(maskPath);
    }
  }
  return true;
}

// Every colour slice unchanged as "<slice>.jpg" in `folder`.
bool WriteColourSlices(const itk::Image<itk::RGBPixel<unsigned char>, 3>* image, const std::string& folder,
                       std::vector<std::string>& written, std::string& error)
{
  const auto size = image->GetLargestPossibleRegion().GetSize();
  const size_t pixels = size[0] * size[1];
  const auto picture = PlaneLike<ColourPicture>(image);
  // All slices are taken; the first, last and skip fields play no part for colour.
  for (size_t i = 0; i < size[2]; ++i) {
    filterabort::Check(static_cast<double>(i) / size[2]);
    const std::string path = JoinPath(folder, std::to_string(i) + ".jpg");
    std::copy(image->GetBufferPointer() + i * pixels, image->GetBufferPointer() + (i + 1) * pixels,
              picture->GetBufferPointer());
    if (!WriteImageFile(picture.GetPointer(), path, false, error))
      return false;
    written.push_back(path);
  }
  return true;
}

// Runs `write(temporaryFolder, written, error)` under a progress window with
// Cancel, through a folder of its own inside `folder`, so that a Cancel or a
// failure leaves `folder` as it was; `known` is the file or folder the save is
// known by. Names the written files on the output pane.
bool WriteSequence(wxWindow* parent, const std::string& folder, const std::string& known, std::uint64_t bytes,
                   const std::function<bool(const std::string&, std::vector<std::string>&, std::string&)>& write)
{
  std::error_code failed;
  // Remembered before FolderReady may create the folder: an unsuccessful save removes the folder
  // only if this call made it.
  const bool made = !std::filesystem::exists(folder, failed);
  if (!FolderReady(folder)) {
    std::cout << "Error writing file: the folder " << folder << " cannot be made" << std::endl;
    return false;
  }
  std::vector<std::string> written;
  std::string error, temporaryFolder;
  const WriteOutcome outcome = WriteWithCancel(
      parent, JoinPath(folder, known),
      [&](const std::string& temporary, std::string& e) {
        // The writer needs a folder, not a file name: the parent of the temporary path is used,
        // and kept for the name change below.
        temporaryFolder = std::filesystem::path(temporary).parent_path().string();
        return write(temporaryFolder, written, e);
      },
      bytes, error);
  if (outcome != WriteOutcome::Written && made)
    std::filesystem::remove(folder, failed);  // only when still empty
  if (outcome == WriteOutcome::Cancelled) {
    std::cout << SaveCancelledText(SavedAs::Folder) << std::endl;
    return false;
  }
  if (outcome == WriteOutcome::Failed) {
    std::cout << "Error writing file: " << error << std::endl;
    return false;
  }
  // The recorded names point into the temporary folder, so each is mapped to `folder` before it is
  // printed.
  for (const std::string& name : written)
    std::cout << InFolder(name, temporaryFolder, folder) << std::endl;
  return true;
}

}  // namespace

bool SlicesWriter::SaveImageSequence()
{
  auto redirect = RedirectOutputTo(outputPane);
  const std::string folder = NarrowPath(directoryCtrl->GetValue());
  // Nothing to save counts as success: false is kept for a failed or cancelled save.
  if (folder.empty() || !image)
    return true;
  const std::vector<long> slices = SequenceSlices(FieldNumber(firstSliceCtrl), FieldNumber(lastSliceCtrl),
                                                  FieldNumber(skipCtrl),
                                                  static_cast<long>(image->GetLargestPossibleRegion().GetSize(2)));
  const itk::Image<float, 3>* grey = image.GetPointer();
  const itk::Image<unsigned char, 3>* labels = mask.GetPointer();
  // Size before compression, over the whole volume and not just the chosen slices: 3 bytes of
  // colour per voxel, and one more for each of the 6 label pictures. 100000 voxels count as
  // 300000, or as 900000 with a mask.
  const std::uint64_t bytes = image->GetLargestPossibleRegion().GetNumberOfPixels() * (mask ? 3 + 6 : 3);
  return WriteSequence(this, folder, "images", bytes,
                       [&](const std::string& into, std::vector<std::string>& written, std::string& error) {
                         return WriteGreySlices(grey, labels, slices, into, written, error);
                       });
}

bool SlicesWriter::SaveImageSequenceRGB()
{
  auto redirect = RedirectOutputTo(outputPane);
  const std::string folder = NarrowPath(directoryCtrl->GetValue());
  if (folder.empty() || !imageRGB)
    return true;
  const itk::Image<itk::RGBPixel<unsigned char>, 3>* colour = imageRGB.GetPointer();
  // Colour pictures lie directly in the folder, so the first file stands for the save, where the
  // grey one uses its images folder.
  return WriteSequence(this, folder, "0.jpg", imageRGB->GetLargestPossibleRegion().GetNumberOfPixels() * 3,
                       [&](const std::string& into, std::vector<std::string>& written, std::string& error) {
                         return WriteColourSlices(colour, into, written, error);
                       });
}

void SlicesWriter::OnClose(wxCloseEvent& /*event*/)
{
  Show(false);
}
