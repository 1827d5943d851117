// Files attached to a chat prompt: the rows of the AI page and their reading at send time.
#include "ChatAttachments.h"

#include "ArtificialIntelligencePanel.h"
#include "MyClasses.h"
#include "Vexalo.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdio>

// One shared object, made at the first call. It is returned by reference, so a function set
// through it stays in force for later calls; while a function is unset, the real dialog is shown.
ChatAttachmentQuestions& ChatAttachmentAnswers()
{
  static ChatAttachmentQuestions answers;
  return answers;
}

namespace {

// The notice spells the number out in its text, so both must change together.
constexpr int kMaxAttachments = 5;
// Attachments are read whole into the request on the GUI thread; a larger
// file would hold the memory, and the window, for no answer a chat could give.
constexpr unsigned long long kMaxAttachmentBytes = 100ull << 20;

// For comparing paths: "/data/./a.txt" and "/data/x/../a.txt" come out equal. The rows keep the
// path as it was given.
wxString NormalizePath(wxString path)
{
  wxFileName name(path, wxPATH_NATIVE);
  name.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
                 wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT);
  return name.GetFullPath();
}

}  // namespace

// The labels of the rows are the record of what is attached; there is no separate list. The
// ellipsis affects what is shown, while GetLabel still returns the full path.
bool ArtificialIntelligencePanel::HasAttachment(const wxString& path) const
{
  if (attachmentSizer == nullptr)
    return false;
  const wxString wanted = NormalizePath(path);
  for (wxSizerItem* item : attachmentSizer->GetChildren()) {
    wxStaticText* label = item->IsWindow() ? wxDynamicCast(item->GetWindow(), wxStaticText) : nullptr;
    if (label != nullptr && NormalizePath(label->GetLabel()) == wanted)
      return true;
  }
  return false;
}

// Adds a path label and its remove button as two neighbouring items of the sizer, and counts them
// as one row.
void ArtificialIntelligencePanel::AddAttachmentRow(const wxString& path)
{
  if (attachmentSizer == nullptr || attachmentPanel == nullptr)
    return;
  // Asked for each path, before the test for duplicates. Choosing seven new files with none
  // attached adds five rows and gives the notice twice; with five rows present even a duplicate
  // gives it.
  if (attachmentCount >= kMaxAttachments) {
    if (ChatAttachmentAnswers().notify)
      ChatAttachmentAnswers().notify("Limit reached", "You can attach up to 5 files.");
    else
      wxMessageBox("You can attach up to 5 files.", "Limit reached", wxOK | wxICON_INFORMATION, this);
    return;
  }
  // The same file chosen again is passed over without a word.
  if (HasAttachment(path))
    return;
  wxStaticText* label = new wxStaticText(attachmentPanel, wxID_ANY, path, wxDefaultPosition, wxDefaultSize,
                                         wxST_ELLIPSIZE_MIDDLE);
  label->SetMinSize(wxSize(175, -1));
  label->SetMaxSize(wxSize(175, -1));
  MyBitmapButton* remove = new MyBitmapButton(attachmentPanel, wxID_ANY, deleteBitmap, wxDefaultPosition,
                                              wxSize(25, 25), wxBU_AUTODRAW | wxBU_EXACTFIT);
  remove->SetToolTip("Remove this file");
  remove->Bind(wxEVT_BUTTON, [this, label, remove](wxCommandEvent&) {
    // Both items leave the sizer before their windows go, so that the layouts below no longer
    // count them.
    attachmentSizer->Detach(label);
    attachmentSizer->Detach(remove);
    label->Destroy();
    // The click is still being handled on this button: let the toolkit delete it afterwards.
    remove->Hide();
    wxTheApp->ScheduleForDestruction(remove);
    // The count must not fall below zero: GetAttachmentPaths converts it to an unsigned size to
    // reserve memory.
    if (attachmentCount > 0)
      --attachmentCount;
    // The inner panel is laid out first, then the page around it, since a row more or less changes
    // the space the rows need.
    attachmentPanel->Layout();
    Layout();
    SendSizeEvent();
  });
  attachmentSizer->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  attachmentSizer->Add(remove, 0, wxALIGN_CENTER_VERTICAL);
  ++attachmentCount;
  attachmentPanel->Layout();
  Layout();
  SendSizeEvent();
}

// Returns the paths in row order, as they were added and not normalized. The remove buttons in the
// same sizer fail the cast and are skipped.
std::vector<wxString> ArtificialIntelligencePanel::GetAttachmentPaths() const
{
  std::vector<wxString> paths;
  paths.reserve(static_cast<size_t>(attachmentCount));
  if (attachmentSizer == nullptr)
    return paths;
  for (wxSizerItem* item : attachmentSizer->GetChildren()) {
    wxStaticText* label = item->IsWindow() ? wxDynamicCast(item->GetWindow(), wxStaticText) : nullptr;
    if (label != nullptr && !label->GetLabel().empty())
      paths.push_back(label->GetLabel());
  }
  return paths;
}

void ArtificialIntelligencePanel::RemoveAllAttachments()
{
  if (attachmentSizer == nullptr)
    return;
  // The argument makes the sizer destroy the labels and buttons too, not just forget them.
  attachmentSizer->Clear(true);
  attachmentCount = 0;
  attachmentPanel->Layout();
  Layout();
  SendSizeEvent();
}

// Leading white space is dropped only when the input is empty: "\n\nhi" then becomes "hi", but
// after "abc" it gives "abc\n\nhi".
void ArtificialIntelligencePanel::AppendToInput(const wxString& text)
{
  if (chatInput == nullptr)
    return;
  const wxString current = chatInput->GetValue();
  wxString added = text;
  if (current.empty()) {
    size_t i = 0;
    while (i < added.length() && (added[i] == ' ' || added[i] == '\t' || added[i] == '\n' || added[i] == '\r'))
      ++i;
    added = added.Mid(i);
  }
  chatInput->SetValue(current + added);
  chatInput->SetInsertionPointEnd();
}

void MyFrame::OnAttachFile(wxCommandEvent& WXUNUSED(event))
{
  if (aiPanel == nullptr)
    return;
  wxArrayString paths;
  // An empty answer needs no test of its own: the loop below then adds nothing.
  if (ChatAttachmentAnswers().files) {
    paths = ChatAttachmentAnswers().files();
  } else {
    wxFileDialog dialog(this, "Attach file(s)", "", "",
                        "All supported (*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.txt;*.pdf)|*.jpg;*.jpeg;*.png;*.tif;*.tiff;"
                        "*.txt;*.pdf|Images (*.jpg;*.jpeg;*.png;*.tif;*.tiff)|*.jpg;*.jpeg;*.png;*.tif;*.tiff|Text "
                        "files (*.txt)|*.txt|PDF files (*.pdf)|*.pdf|All files (*.*)|*.*",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    if (dialog.ShowModal() != wxID_OK)
      return;
    dialog.GetPaths(paths);
  }
  for (const wxString& path : paths)
    aiPanel->AddAttachmentRow(path);
}

// An empty result stands for a file that cannot be opened, sought or fully read, and also for one
// of zero length; the caller cannot tell them apart.
std::vector<unsigned char> MyFrame::ReadFileAll(const wxString& path)
{
  std::vector<unsigned char> bytes;
  FILE* file = std::fopen(path.fn_str(), "rb");
  if (file == nullptr)
    return bytes;
  // Starts at the value ftell gives on failure, so a failed seek and a failed ftell are both
  // caught by the test for a positive length.
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0)
    length = std::ftell(file);
  if (length > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
    bytes.resize(static_cast<size_t>(length));
    // A short read throws everything away, so a part of a file is never returned as the whole.
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
      bytes.clear();
  }
  std::fclose(file);
  return bytes;
}

// Goes by the name alone, after the last dot and in lower case: "scan.old.PDF" is a PDF. A path
// without a dot is compared as a whole, and whatever matches nothing gets the general binary type.
std::string MyFrame::GuessMimeFromExt(const wxString& path)
{
  const int dot = path.Find('.', true);
  const wxString ext = (dot == wxNOT_FOUND ? path : path.Mid(static_cast<size_t>(dot) + 1)).Lower();
  if (ext == "txt")
    return "text/plain";
  if (ext == "pdf")
    return "application/pdf";
  if (ext == "png")
    return "image/png";
  if (ext == "jpg" || ext == "jpeg")
    return "image/jpeg";
  if (ext == "tif" || ext == "tiff")
    return "image/tiff";
  return "application/octet-stream";
}

// Reads the files now, not when they were attached. One that is too large or unreadable is
// reported and left out, and the others still go.
std::vector<MyFrame::FormFile> MyFrame::BuildAttachmentList()
{
  std::vector<FormFile> files;
  if (aiPanel == nullptr)
    return files;
  const std::vector<wxString> paths = aiPanel->GetAttachmentPaths();
  for (size_t i = 0; i < paths.size(); ++i) {
    const wxULongLong size = wxFileName::GetSize(paths[i]);
    // The size is checked before reading, so an oversized file is never loaded; exactly 100 MB
    // still passes. An unknown size must be let through: its marker value exceeds the limit, and a
    // missing file would be reported as too large instead of unreadable.
    if (size != wxInvalidSize && size.GetValue() > kMaxAttachmentBytes) {
      Print("", "", wxString::Format("Attachment too large to send (over %llu MB): ", kMaxAttachmentBytes >> 20) +
                        paths[i],
            -1);
      continue;
    }
    std::vector<unsigned char> bytes = ReadFileAll(paths[i]);
    if (bytes.empty()) {
      Print("", "", "Failed to read attachment: " + paths[i], -1);
      continue;
    }
    FormFile file;
    // Numbered by row, not by files sent: if the second of three fails, the names are "attach0"
    // and "attach2".
    file.name = "attach" + std::to_string(i);
    const int slash = paths[i].Find('/', true);
    const wxString base = slash == wxNOT_FOUND ? paths[i] : paths[i].Mid(static_cast<size_t>(slash) + 1);
    const wxScopedCharBuffer utf8 = base.utf8_str();
    file.filename = std::string(utf8.data(), utf8.length());
    file.mime = GuessMimeFromExt(paths[i]);
    file.data = std::move(bytes);
    files.push_back(std::move(file));
  }
  return files;
}
