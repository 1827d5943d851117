// The local AI tools' entry points (their filters are not part of this
// build), the model-file download command, the image-data transfer warning
// and the alternative interactive model start that no command invokes.
#include "AiClient.h"

#include "AiHttp.h"
#include "ArtificialIntelligencePanel.h"
#include "CustomMessageDialog.h"
#include "Download.h"
#include "DownloadThread.h"
#include "Messages.h"
#include "MyClasses.h"

#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace {

// Opens the question in both cases; for a plain http server ConfirmDataTransfer appends its notice
// to a wxString copy of this text.
const char kTransferWarning[] =
    "This operation will send imaging data over the internet.\nPress 'OK' if you understand and wish to proceed.";
const char kLocalFiltersMissing[] = "AI filter DLL loading is Windows-specific; disabled on Linux build.";

}  // namespace

// Builds a modal question whose check box is kept in a member, so that the caller can hide it
// before ShowModal and read it afterwards, while the dialog object still exists.
CustomMessageDialog::CustomMessageDialog(wxWindow* parent, const wxString& message)
    : wxDialog(parent, wxID_ANY, "Message")
{
  // Nothing made with new here is deleted by hand: the controls are children of the dialog, and
  // the sizers belong to it once SetSizerAndFit has taken the outermost one.
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, message), 0, wxALL, 10);
  dontShowAgainCheck = new wxCheckBox(this, wxID_ANY, "Do not show this message again");
  sizer->Add(dontShowAgainCheck, 0, wxALL, 10);
  auto* buttons = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(this, ID_OK, "OK");
  auto* cancel = new wxButton(this, ID_CANCEL, "Cancel");
  buttons->AddButton(ok);
  buttons->AddButton(cancel);
  buttons->Realize();
  // The handlers end the modal loop with the class's own ids, which ShowModal returns and
  // ConfirmDataTransfer compares.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(ID_OK); });
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(ID_CANCEL); });
  sizer->Add(buttons, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(sizer);
}

// Returns true when the caller may go on. It sends nothing itself, so it has to be called before
// the request is made, and a false answer must end the operation, as in RunSAM and OnSetMask.
bool MyFrame::ConfirmDataTransfer(const std::string& url)
{
  // A URL the transfer library cannot read (an empty field, say) sends nothing.
  const std::string server = ServerHostAndPort(url);
  if (server.empty() || ServerIsOnThisMachine(url))
    return true;
  // Plain http is mentioned to every server once, even after the general
  // warning was switched off: the data would cross the network readable.
  const bool plain = !UrlIsEncrypted(url);
  const bool toldPlain = std::find(unencryptedServersAccepted.begin(), unencryptedServersAccepted.end(), server) !=
                         unencryptedServersAccepted.end();
  // With the general warning off, https passes silently and http passes only once its server is in
  // the list. With the warning on, the question comes on every call, even for an http server
  // accepted before.
  if (!showDataTransferWarning && (!plain || toldPlain))
    return true;
  wxString message = kTransferWarning;
  if (plain)
    message += "\n\nThe connection to " + wxString::FromUTF8(server) +
               " is not encrypted (http): anyone on the way can read the data.";
  bool dontShowAgain = false;
  bool ok = false;
  // A set dataTransferQuestion answers in place of the dialog. Both flags start false, so nothing
  // counts as agreed or switched off until one of the two branches says so.
  if (dataTransferQuestion) {
    ok = dataTransferQuestion(message, dontShowAgain);
  } else {
    CustomMessageDialog dialog(this, message);
    // With the warning already switched off only the http notice is shown.
    dialog.dontShowAgainCheck->Show(showDataTransferWarning);
    // The constructor sized the window with the check box in view, so it is fitted again after the
    // box may have been hidden.
    dialog.Fit();
    ok = dialog.ShowModal() != CustomMessageDialog::ID_CANCEL;
    dontShowAgain = dialog.dontShowAgainCheck->GetValue();
  }
  // A refusal returns before either answer is stored: a tick made together with Cancel is dropped,
  // and the next call asks again.
  if (!ok) {
    PrintLine(*this, "Cancelled");
    return false;
  }
  // An accepted server can be asked about again while the general warning is on; testing toldPlain
  // keeps it from being listed twice.
  if (plain && !toldPlain)
    unencryptedServersAccepted.push_back(server);
  // This silences the general warning only. The first http transfer to a server not yet listed
  // still brings up the question.
  if (dontShowAgain)
    showDataTransferWarning = false;
  return true;
}

// ---------------------------------------------------------------------------
// Model-file download

void MyFrame::OnDownloadAIFiles(wxCommandEvent& /*event*/)
{
  // getenv gives null when HOME is not set, hence the null test before the stat calls below.
  const char* home = std::getenv("HOME");
  const std::string folder = Download::ModelFolder(home);
  const wxString message = "This will download the PyTorch and model files (3.25 GB) into the following directory:\n" +
                           wxString::FromUTF8(folder) + "\nThese files will be removed when Vexalo is uninstalled.";
  wxMessageDialog dialog(nullptr, message, "Download required files", wxOK | wxCANCEL | wxICON_QUESTION);
  dialog.SetMinSize(wxSize(200, -1));
  // Anything but OK leaves before the folder is made or a thread exists.
  if (dialog.ShowModal() != wxID_OK)
    return;
  // The folder is made only when the home directory exists and the folder does not. mkdir adds a
  // single level, so the parent must already be there.
  struct stat info;
  if (home != nullptr && ::stat(home, &info) == 0 && ::stat(folder.c_str(), &info) != 0)
    ::mkdir(folder.c_str(), 0755);
  // Done here, before the worker thread exists, because libcurl has to be initialised ahead of the
  // first transfer of any thread.
  EnsureCurlReady();
  auto* thread = new DownloadThread(this);
  // Set before Run, so that the thread finds it in place from its first step.
  thread->link = guiLink;
  // After a failed Create no thread is running, so the object is still this function's to delete.
  // Once Run has been called it is not touched here again.
  if (thread->Create() != wxTHREAD_NO_ERROR) {
    delete thread;
    PrintLine(*this, "Failed to start downloads");
    return;
  }
  thread->Run();
}

void MyFrame::OnDownloadFailed(wxThreadEvent& /*event*/)
{
  PrintLine(*this, "The files could not be downloaded. Please contact support.");
}

// ---------------------------------------------------------------------------
// Local AI entry points

void MyFrame::OnRunAI(wxCommandEvent& /*event*/) {}

void MyFrame::OnRunAIProcess(wxCommandEvent& /*event*/)
{
  if (!imageShown || colorImage)
    return;
  wxBusyCursor busy;
  StopRotateAndScroll();
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  if (is4D || isRGB4D)
    ShowErrorBox("Error", "Video and 4D data not yet supported.");
}

// These three do nothing and print nothing, unlike the functions below, which report the missing
// filters.
void MyFrame::OnAIFilter() {}
void MyFrame::OnInterpolateSlice() {}
void MyFrame::OnSplitSlice() {}

// The output pointer is not written: after this call, as after the coronal and axial ones, it
// holds whatever the caller put there, and the result is 0.
int MyFrame::RunAITiledSagital(wxString, ImageType::Pointer, ImageType::Pointer*, int, int)
{
  PrintLine(*this, kLocalFiltersMissing);
  return 0;
}

int MyFrame::RunAITiledCoronal(wxString, ImageType::Pointer, ImageType::Pointer*, int, int)
{
  PrintLine(*this, kLocalFiltersMissing);
  return 0;
}

int MyFrame::RunAITiledAxial(wxString, ImageType::Pointer, ImageType::Pointer*, int, int)
{
  PrintLine(*this, kLocalFiltersMissing);
  return 0;
}

// Takes no image and changes no mask; it prints the same line as the tiled functions and returns
// 0.
int MyFrame::RunCellSegmentation()
{
  PrintLine(*this, kLocalFiltersMissing);
  return 0;
}

// ---------------------------------------------------------------------------
// The alternative interactive model start

void MyFrame::RunSAM(std::string /*unused*/)
{
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  if (aiPanel == nullptr)
    return;
  if (!aiPanel->runToggle->GetValue()) {
    aiPanel->boxToggle->SetValue(false);
    aiPanel->pointToggle->SetValue(false);
    EnableSliceAndTimeControls(*this);
    ClearPoints();
    ClearRectangles();
    Render();
    return;
  }
  PrintLine(*this, "Running Segment Anything...");
  wxBusyCursor busy;
  StopRotateAndScroll();
  StopPaint();
  const itk::ImageRegion<3> region = AiCropRegion(*this);
  const long long sx = region.GetSize()[0], sy = region.GetSize()[1], sz = region.GetSize()[2];
  // A series sends every slice of each time point, in the region's rows and columns.
  std::vector<unsigned char> pixels;
  const int gathered = GatherRegionRGB(*this, region, SeriesSlices::All, pixels);
  const int frames = gathered > 0 ? gathered : static_cast<int>(sz);
  const std::string url =
      AiServerBase(*this) + ((frames > 1 || is4D || isRGB4D) ? "/init" : "/init2D");
  if (!ConfirmDataTransfer(url))
    return;
  const wxString choice = aiPanel->modelCombo->GetValue();
  const std::string model = choice == "Small"       ? "sam2_hiera_small"
                            : choice == "Large"     ? "sam2_hiera_large"
                            : choice == "Base plus" ? "sam2_hiera_base_plus"
                                                    : "sam2_hiera_tiny";
  HttpRequest request;
  request.url = url;
  request.headers = {"accept: application/json", "Content-Type: multipart/form-data", "X-Session-ID: " + sessionId};
  request.multipart = true;
  HttpPart picture{"pixels", "", "image.rgb", ""};
  picture.bytes = pixels.data();  // sent from where it lies
  picture.byteCount = pixels.size();
  request.parts = {
      picture,
      {"width", std::to_string(sx), "", ""},
      {"height", std::to_string(sy), "", ""},
      {"frames", std::to_string(frames), "", ""},
      {"model", model, "", ""},
  };
  request.followRedirects = false;
  request.timeoutMs = 300000;
  PerformHttp(request);
  cropBoxShown = false;
  PrintLine(*this, "Done");
}
