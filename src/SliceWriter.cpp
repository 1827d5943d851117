/*
 * Writes one cut slice, image or mask, to a file the user picks. The two save buttons each ask for
 * a path and hand it to Save or SaveMask, which pass the outcome to Finish for reporting. The
 * slices are public members that must be set before a save; Save looks at the grey slice first and
 * at the colour slice only when there is no grey one. Save and SaveMask can also be called
 * directly with a path, and then no file dialog is shown. Closing hides the window, so its members
 * stay for the next save.
 */
#include "SliceWriter.h"

#include "DataLoader.h"
#include "ExportDialogs.h"
#include "FileChoices.h"
#include "FileQuestions.h"
#include "ImageWriters.h"
#include "Messages.h"
#include "PageControls.h"
#include "SliceCuts.h"
#include "ToolWindows.h"
#include "VideoFrames.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <filesystem>
#include <iostream>
#include <system_error>

// Each entry is a label and its pattern, parted by bars. The 8-bit picture types are not offered
// for grey slices, yet Save still handles a path that ends in one.
const char* const kGreySliceWildcard =
    "Meta Files (*.mha)|*.mha|Meta Files (*.mhd)|*.mhd|VTK Files (*.vtk)|*.vtk|NIfTI Files "
    "(*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|NRRD Files (*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr|Tiff Files "
    "(*.tif;*.tiff)|*.tif;*.tiff";
const char* const kColourSliceWildcard =
    "Meta Files (*.mha)|*.mha|Meta Files (*.mhd)|*.mhd|VTK Files (*.vtk)|*.vtk|NIfTI Files "
    "(*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|NRRD Files (*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr|Tiff Files "
    "(*.tif;*.tiff)|*.tif;*.tiff|PNG Files (*.png)|*.png|JPEG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|BMP Files "
    "(*.bmp)|*.bmp";
// JPEG is not offered here: its lossy coding would change label values.
const char* const kMaskSliceWildcard =
    "Meta Files (*.mha)|*.mha|Meta Files (*.mhd)|*.mhd|VTK Files (*.vtk)|*.vtk|NIfTI Files "
    "(*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|NRRD Files (*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr|Tiff Files "
    "(*.tif;*.tiff)|*.tif;*.tiff|PNG Files (*.png)|*.png|BMP Files (*.bmp)|*.bmp|GZ Files (*.gz)|*.gz";

namespace {

const char* const kFullWildcard =
    "Meta Files (*.mha)|*.mha|Meta Files (*.mhd)|*.mhd|VTK Files (*.vtk)|*.vtk|NIfTI Files "
    "(*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|NRRD Files (*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr|Tiff Files "
    "(*.tif;*.tiff)|*.tif;*.tiff|PNG Files (*.png)|*.png|JPEG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|BMP Files "
    "(*.bmp)|*.bmp|GZ Files (*.gz)|*.gz";

wxButton* RowButton(wxWindow* parent, int id, const wxString& label, const wxString& tooltip)
{
  auto* button = new wxButton(parent, id, label, wxDefaultPosition, wxSize(75, -1));
  button->SetToolTip(wxGetTranslation(tooltip));
  return button;
}

}  // namespace

SliceWriter::SliceWriter(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(270, 83), kHelpWindowStyle)
{
  auto* panel = new wxPanel(this);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->AddSpacer(10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(RowButton(panel, ID_SLICE_WRITER_SAVE, "Save image", "Write the image slice"), 0, wxLEFT, 5);
  row->Add(RowButton(panel, ID_SLICE_WRITER_SAVE_MASK, "Save mask", "Write the mask slice"), 0, wxLEFT, 5);
  row->Add(RowButton(panel, wxID_CANCEL, "Cancel", "Cancel"), 0, wxLEFT, 5);
  column->Add(row, 0, wxALIGN_RIGHT | wxRIGHT, 10);
  panel->SetSizer(column);
  Layout();
  Centre(wxBOTH);

  Bind(wxEVT_BUTTON, &SliceWriter::OnSet, this, ID_SLICE_WRITER_SET);
  Bind(wxEVT_BUTTON, &SliceWriter::OnClosePressed, this, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, &SliceWriter::OnClose, this);
  Bind(wxEVT_BUTTON, &SliceWriter::OnSave, this, ID_SLICE_WRITER_SAVE);
  Bind(wxEVT_BUTTON, &SliceWriter::OnSaveMask, this, ID_SLICE_WRITER_SAVE_MASK);
}

SliceWriter::~SliceWriter()
{
  slice = nullptr;
  sliceRGB = nullptr;
  sliceMask = nullptr;
}

void SliceWriter::SaveImage()
{
  auto redirect = RedirectOutputTo(outputPane);
  const wxString path = AskSaveFile(this, questions, slice ? kGreySliceWildcard : kColourSliceWildcard);
  if (!path.empty())
    Save(path);
}

namespace {

// Picture formats that hold 8-bit grey and no float values.
bool IsEightBitPicture(const std::string& path)
{
  const std::string e = ExtensionAfterLastDot(path);
  return e == "png" || e == "jpg" || e == "jpeg" || e == "bmp";
}

}  // namespace

void SliceWriter::Finish(const wxString& path, const wxString& what, bool written, const std::string& error)
{
  if (written) {
    std::cout << "Wrote the " << what << " to " << path << std::endl;
    return;
  }
  // With an error_code these calls report failure instead of throwing. Only a file of zero length
  // is removed; file_size returns a huge value on error, so a failed query deletes nothing.
  std::error_code ignored;
  const std::string narrow = NarrowPath(path);
  if (std::filesystem::exists(narrow, ignored) && std::filesystem::file_size(narrow, ignored) == 0)
    std::filesystem::remove(narrow, ignored);
  const wxString message = "The slice was not saved: " + wxString::FromUTF8(PlainWriteError(error)) + ".";
  std::cout << message << std::endl;
  // A notify callback, when set, replaces the message box; the output line is printed either way.
  if (questions != nullptr && questions->notify)
    questions->notify("Save slice", message);
  else
    wxMessageBox(message, "Save slice", wxOK | wxICON_ERROR);
}

void SliceWriter::Save(wxString path)
{
  auto redirect = RedirectOutputTo(outputPane);
  Hide();
  wxBusyCursor busy;
  const std::string narrow = NarrowPath(path);
  std::string error;
  bool written = true;
  // For a grey slice the path decides: a png gets 8-bit values through level and window, a volume
  // name gets sliceVolume when there is one, and otherwise the 2D float slice is written as it is.
  if (slice) {
    // A picture shows the slice as the view did; a volume format keeps its values.
    if (IsEightBitPicture(narrow))
      written = WriteImageFile(WindowedPicture(slice.GetPointer(), level, window).GetPointer(), narrow, false, error);
    else if (sliceVolume && !IsPictureExtension(FileNameExtension(narrow)))
      written = WriteImageFile(sliceVolume.GetPointer(), narrow, false, error);
    else
      written = WriteImageFile(slice.GetPointer(), narrow, false, error);
  } else if (sliceRGB) {
    // Only the exact extension "jpg" gets the highest quality; other JPEG names keep the default.
    if (VideoExtension(narrow) == "jpg")
      written = WriteJpegPicture(sliceRGB.GetPointer(), narrow, 100, error);
    else
      written = WriteImageFile(sliceRGB.GetPointer(), narrow, false, error);
  } else {
    return;  // no slice was cut: nothing is written, nothing is said
  }
  Finish(path, "image slice", written, error);
}

void SliceWriter::SaveMask(wxString path)
{
  auto redirect = RedirectOutputTo(outputPane);
  // The window is hidden before the mask is looked for, so it goes away even when there is nothing
  // to write.
  Hide();
  wxBusyCursor busy;
  if (!sliceMask)
    return;
  std::string error;
  const std::string narrow = NarrowPath(path);
  // error is passed by reference, so Finish reads the text WriteImageFile stored, whichever
  // argument is evaluated first.
  Finish(path, "mask slice", WriteImageFile(sliceMask.GetPointer(), narrow, false, error), error);
}

void SliceWriter::OnSave(wxCommandEvent& /*event*/)
{
  SaveImage();
  // Save has already hidden the window after a chosen path; this call also hides it when the
  // dialog gave none.
  Hide();
}

void SliceWriter::OnSaveMask(wxCommandEvent& /*event*/)
{
  auto redirect = RedirectOutputTo(outputPane);
  std::cout << "OnSaveMask" << std::endl;
  const wxString path = AskSaveFile(this, questions, kMaskSliceWildcard);
  if (!path.empty())
    SaveMask(path);
  Hide();
}

void SliceWriter::OnClosePressed(wxCommandEvent& /*event*/)
{
  // Sends the close event that OnClose handles; true tells handlers that it cannot be vetoed.
  Close(true);
}

void SliceWriter::OnClose(wxCloseEvent& /*event*/)
{
  // The event is not skipped and the frame not destroyed: the default close handling would delete
  // the window together with its slices.
  Hide();
}

void SliceWriter::OnSet(wxCommandEvent& /*event*/)
{
  AskSaveFile(this, questions, kFullWildcard);
}
