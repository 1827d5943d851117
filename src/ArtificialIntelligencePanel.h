#pragma once
// The AI page of the main window ("API" tab): server address and model
// picker of the AI segmentation client, its prompt tools, and the chat
// buttons, input and attachment list of the assistant. The page only builds
// controls; the main window's handlers, connected by identifier, act on them.

#include <wx/bitmap.h>
#include <wx/combo.h>
#include <wx/event.h>
#include <wx/panel.h>

#include <chrono>
#include <vector>

class DataViewTreePopup;
class MyBitmapButton;
class MyBitmapToggleButton;
class MyTextCtrl;
class wxFlexGridSizer;
class wxScrolledWindow;
class wxTextCtrl;

// Posted by ArtificialIntelligencePanel::OnInitializeAI; nothing handles it.
wxDECLARE_EVENT(EVT_AI_INIT_AI, wxCommandEvent);

// The model picker's read-only combo control. The toolkit's control
// dereferences its popup when it opens; until the catalogue tree is installed
// as the popup, opening it does nothing instead.
class ModelComboCtrl : public wxComboCtrl {
public:
  ModelComboCtrl(wxWindow* parent, const wxSize& size);

  void ShowPopup() override;
  void HidePopup(bool generateEvent = false) override;
  void OnButtonClick() override;
  bool HasPopupInstalled() const { return m_popupInterface != nullptr; }

private:
  // The tooltip is put away while the picker is open: shown under the
  // pointer, it would lie over the picker's top rows.
  void RestoreToolTip();
  wxString shelvedTip;
};

class ArtificialIntelligencePanel : public wxPanel {
public:
  explicit ArtificialIntelligencePanel(wxWindow* parent);
  ~ArtificialIntelligencePanel() override;

  // Queues an EVT_AI_INIT_AI command event (id 0) to the parent window.
  void OnInitializeAI(wxCommandEvent& event);

  wxScrolledWindow* controlArea = nullptr;
  wxTextCtrl* urlText = nullptr;
  ModelComboCtrl* modelCombo = nullptr;
  // The catalogue tree shown by modelCombo; installed by the model picker.
  DataViewTreePopup* modelPopup = nullptr;
  MyBitmapButton* connectButton = nullptr;
  MyBitmapToggleButton* runToggle = nullptr;
  MyBitmapToggleButton* boxToggle = nullptr;
  MyBitmapToggleButton* pointToggle = nullptr;
  MyBitmapButton* maskButton = nullptr;
  MyBitmapButton* propagateButton = nullptr;
  MyBitmapButton* resetButton = nullptr;
  MyBitmapToggleButton* recordToggle = nullptr;
  MyBitmapToggleButton* voiceModeToggle = nullptr;
  MyBitmapButton* attachButton = nullptr;
  MyBitmapButton* sendButton = nullptr;
  MyBitmapToggleButton* ttsToggle = nullptr;
  MyTextCtrl* chatInput = nullptr;
  wxPanel* attachmentPanel = nullptr;
  wxFlexGridSizer* attachmentSizer = nullptr;
  int attachmentCount = 0;  // rows of the attachment list, at most 5

  // Adds a row for the path unless the list is full (a message box) or holds the file already.
  void AddAttachmentRow(const wxString& path);
  bool HasAttachment(const wxString& path) const;
  std::vector<wxString> GetAttachmentPaths() const;
  void RemoveAllAttachments();
  // Appends to the chat input; into an empty input without the text's leading white space.
  void AppendToInput(const wxString& text);

  // When the current push-to-talk recording started.
  std::chrono::steady_clock::time_point recordingStartTime;

  // Pictures of the buttons; deleteBitmap serves the remove buttons of the attachment rows.
  wxBitmap runBitmap, drawRegionBitmap, setPointBitmap, maskBitmap, img4DBitmap, resetViewBitmap, recordBitmap,
      recordSendBitmap, sendBitmap, soundBitmap, linkBitmap, attachBitmap, deleteBitmap;
};
