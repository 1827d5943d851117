/*
 * Builds the AI page: server address, model picker, tool buttons, chat input and a place for
 * attachments, all inside one scrolled area. The constructor loads the pictures, creates the
 * controls and then arranges them in sizers; the buttons carry ids, and their handling is not set
 * up here. ModelComboCtrl adds to the picker a tooltip that is put away while the list is open.
 * OnInitializeAI passes a request on to the parent window as a queued event.
 */
#include "ArtificialIntelligencePanel.h"

#include "AccessibleNames.h"
#include "DataViewTreePopup.h"
#include "GuiUtils.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "Resources.h"

#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

wxDEFINE_EVENT(EVT_AI_INIT_AI, wxCommandEvent);

namespace {

// Serves both plain and toggle buttons, which share this constructor signature. `side` is used for
// width and height, and the tooltip is translated here, so callers pass the untranslated text.
template <class Button>
Button* MakeIconButton(wxWindow* parent, int id, const wxBitmap& picture, int side, const wxString& tooltip,
                       bool enabled)
{
  auto* button = new Button(parent, id, picture, wxDefaultPosition, wxSize(side, side), wxBU_AUTODRAW);
  button->SetToolTip(wxGetTranslation(tooltip));
  MakeGtkButtonTight(button, "tight-toggle");
  if (!enabled)
    button->Disable();
  return button;
}

// A row of 37 x 37 tool buttons: each but the last followed by a 5 px border and a 4 px gap.
wxBoxSizer* ToolRow(std::initializer_list<wxWindow*> buttons)
{
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->AddSpacer(5);
  // The index of the last button, which gets no trailing space. Five 37 px buttons make 5 + 5 * 37
  // + 4 * 9 = 226 px.
  const size_t last = buttons.size() - 1;
  size_t k = 0;
  for (wxWindow* button : buttons) {
    if (k++ == last) {
      row->Add(button, 0);
    } else {
      row->Add(button, 0, wxRIGHT, 5);
      row->AddSpacer(4);
    }
  }
  return row;
}

}  // namespace

// The tooltip is held in `shelvedTip` while the picker is open. Closing can be reported by
// HidePopup, by the close-up event or by both; RestoreToolTip copes with each, since the first
// successful call empties the shelf.
ModelComboCtrl::ModelComboCtrl(wxWindow* parent, const wxSize& size)
    : wxComboCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, size, wxCB_READONLY)
{
  // A click outside closes the picker without passing through HidePopup.
  Bind(wxEVT_COMBOBOX_CLOSEUP, [this](wxCommandEvent& event) {
    RestoreToolTip();
    // Skipped so that other handlers of the close-up event still see it.
    event.Skip();
  });
}

void ModelComboCtrl::ShowPopup()
{
  // Without an installed popup there is nothing to open, and the tooltip must stay where it is.
  if (!HasPopupInstalled())
    return;
  const wxString tip = GetToolTipText();
  // An empty tip is not shelved, so a text already on the shelf is not overwritten with nothing.
  if (!tip.empty()) {
    shelvedTip = tip;
    UnsetToolTip();
  }
  wxComboCtrl::ShowPopup();
}

void ModelComboCtrl::HidePopup(bool generateEvent)
{
  // The base class closes the list first; while it still counts as shown, RestoreToolTip would
  // return without doing anything.
  wxComboCtrl::HidePopup(generateEvent);
  RestoreToolTip();
}

void ModelComboCtrl::RestoreToolTip()
{
  // Returns early in two cases: nothing was shelved, or the list is still open and the tip would
  // come back over it.
  if (shelvedTip.empty() || IsPopupShown())
    return;
  SetToolTip(shelvedTip);
  shelvedTip.clear();
}

void ModelComboCtrl::OnButtonClick()
{
  // A click on the arrow is ignored until SetPopupControl has installed a picker.
  if (HasPopupInstalled())
    wxComboCtrl::OnButtonClick();
}

// Order matters in here: bitmaps before the buttons that show them, controls before the sizers
// that place them, and the final fitting once the whole tree is in place.
ArtificialIntelligencePanel::ArtificialIntelligencePanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN | wxCLIP_SIBLINGS | wxBORDER_NONE)
{
  runBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(run));
  drawRegionBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(draw_region));
  setPointBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(set_point));
  maskBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(mask));
  img4DBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(img_4D));
  resetViewBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(reset_view));
  recordBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(record));
  recordSendBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(record_send));
  sendBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(send));
  soundBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(sound));
  linkBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(link));
  attachBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(attach));
  deleteBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(delete));

  auto* pageSizer = new wxBoxSizer(wxVERTICAL);
  controlArea = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(250, -1),
                                     wxVSCROLL | wxHSCROLL | wxBORDER_SIMPLE | wxCLIP_CHILDREN);
  pageSizer->Add(controlArea, 1, wxEXPAND);
  // A horizontal step of 0 turns off sideways scrolling; vertically the area moves in steps of 10
  // px.
  controlArea->SetScrollRate(0, 10);
  controlArea->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  // Consumed, not skipped: the scrolled window would otherwise scroll to a child that takes the focus.
  controlArea->Bind(wxEVT_CHILD_FOCUS, [](wxChildFocusEvent&) {});
  // Parent of the controls below, so that they scroll with the area instead of staying fixed on
  // the panel.
  wxWindow* area = controlArea;

  auto* inputsBox = new wxStaticBox(area, wxID_ANY, "Inputs", wxDefaultPosition, wxSize(200, -1));
  auto* inputs = new wxStaticBoxSizer(inputsBox, wxVERTICAL);

  // With wxTE_PROCESS_ENTER the field reports the Enter key as an event of its own, so a typed
  // address can be confirmed from the keyboard.
  urlText = new wxTextCtrl(area, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(157, 23), wxTE_PROCESS_ENTER);
  urlText->SetToolTip(wxGetTranslation("URL of MONAI server"));
  auto* urlLabel = new MyStaticText(area, wxID_ANY, "URL:");
  connectButton = MakeIconButton<MyBitmapButton>(area, ID_AI_CONNECT, linkBitmap, 25, "Connnect with server", true);

  modelCombo = new ModelComboCtrl(area, wxSize(191, 25));
  modelCombo->SetToolTip(wxGetTranslation("Select AI model for segmenting"));
  // The combo owns the picker from here on.
  modelPopup = new DataViewTreePopup();
  // Until this call HasPopupInstalled is false, and the combo ignores clicks and requests to open.
  modelCombo->SetPopupControl(modelPopup);
  runToggle = MakeIconButton<MyBitmapToggleButton>(area, ID_AI_RUN, runBitmap, 25, "Run", true);

  // The tools from here to the speech toggle start disabled, while Connect and Run start enabled.
  // Whoever learns what the model can do has to enable the matching tools.
  boxToggle = MakeIconButton<MyBitmapToggleButton>(area, ID_AI_DRAW_RECTANGLE, drawRegionBitmap, 37,
                                                   "Start/Stop drawing box", false);
  pointToggle = MakeIconButton<MyBitmapToggleButton>(area, ID_AI_SET_POINT, setPointBitmap, 37,
                                                     "Start/Stop setting points", false);
  maskButton = MakeIconButton<MyBitmapButton>(area, ID_AI_SET_MASK, maskBitmap, 37, "Add mask to Segment Anything",
                                              false);
  propagateButton = MakeIconButton<MyBitmapButton>(area, ID_AI_PROPAGATE, img4DBitmap, 37,
                                                   "Apply segmentation throughout all slices and frames", false);
  resetButton = MakeIconButton<MyBitmapButton>(area, ID_AI_RESET, resetViewBitmap, 37, "Reset Segment Anything",
                                               false);
  recordToggle = MakeIconButton<MyBitmapToggleButton>(area, ID_RECORD_SPEECH_CONTINUOUS, recordBitmap, 37,
                                                      "Record speech", false);
  voiceModeToggle = MakeIconButton<MyBitmapToggleButton>(area, ID_VOICE_MODE, recordSendBitmap, 37,
                                                         "Record speech and send to ChatGPT", false);
  attachButton = MakeIconButton<MyBitmapButton>(area, ID_ATTACH_FILE, attachBitmap, 37, "Attach file", false);
  sendButton = MakeIconButton<MyBitmapButton>(area, ID_SEND_GPT, sendBitmap, 37, "Send", false);
  ttsToggle = MakeIconButton<MyBitmapToggleButton>(area, ID_TTS, soundBitmap, 37, "Text to speech", false);

  chatInput = new MyTextCtrl(area, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(205, 40),
                             wxTE_MULTILINE | wxTE_WORDWRAP | wxBORDER_SIMPLE);
  chatInput->SetHint("Ask anything.");
  // The hint is only placeholder text and the field has no label beside it, so it is given a name
  // for assistive tools.
  SetAccessibleName(chatInput, "Chat message");

  attachmentPanel = new wxPanel(area, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
  // Two columns, with 2 px between rows and 5 px between columns. The grid starts empty, so the
  // panel has no items to lay out yet.
  attachmentSizer = new wxFlexGridSizer(2, 2, 5);
  attachmentSizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_NONE);
  attachmentPanel->SetSizer(attachmentSizer);

  auto* urlRow = new wxBoxSizer(wxHORIZONTAL);
  urlRow->AddSpacer(5);
  urlRow->Add(urlLabel, 0, wxTOP, 4);
  urlRow->AddSpacer(3);
  // The only stretching item in its row: the address field takes the extra width and the Connect
  // button keeps its size.
  urlRow->Add(urlText, 1, wxTOP, 1);
  urlRow->Add(connectButton, 0, wxLEFT, 5);
  inputs->Add(urlRow, 0, wxLEFT, 5);
  inputs->AddSpacer(5);

  auto* modelRow = new wxBoxSizer(wxHORIZONTAL);
  modelRow->AddSpacer(5);
  modelRow->Add(modelCombo, 0, wxTOP, 1);
  modelRow->AddSpacer(5);
  modelRow->Add(runToggle, 0, wxTOP, 1);
  inputs->Add(modelRow, 0, wxLEFT, 5);
  inputs->AddSpacer(5);

  // The order in the list is the order on screen. Both tool rows hold five buttons of the same
  // size, so their columns line up.
  inputs->Add(ToolRow({boxToggle, pointToggle, maskButton, propagateButton, resetButton}), 0, wxLEFT, 5);
  inputs->AddSpacer(9);
  inputs->Add(ToolRow({recordToggle, voiceModeToggle, attachButton, sendButton, ttsToggle}), 0, wxLEFT, 5);
  inputs->AddSpacer(5);

  auto* inputRow = new wxBoxSizer(wxHORIZONTAL);
  inputRow->AddSpacer(5);
  inputRow->AddSpacer(5);
  inputRow->Add(chatInput, 1, wxEXPAND);
  inputRow->AddSpacer(11);
  inputRow->AddSpacer(8);
  // Proportion 1 gives the chat row the spare height of the group; the attachment panel below it
  // has 0 and takes only what its contents need.
  inputs->Add(inputRow, 1, wxEXPAND);
  inputs->AddSpacer(5);
  inputs->Add(attachmentPanel, 0, wxEXPAND);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->AddSpacer(10);
  column->Add(inputs, 1, wxEXPAND | wxLEFT | wxRIGHT, 3);
  column->AddSpacer(5);
  auto* areaSizer = new wxBoxSizer(wxHORIZONTAL);
  areaSizer->Add(column, 1, wxEXPAND);
  controlArea->SetSizer(areaSizer);
  controlArea->SetAutoLayout(true);
  // Works out the scrollable size from the sizer, so it has to follow SetSizer and the adding of
  // the controls. Contents that change size later need a new fit, or the scroll range stays as it
  // was.
  controlArea->FitInside();

  SetSizer(pageSizer);
}

ArtificialIntelligencePanel::~ArtificialIntelligencePanel() = default;

void ArtificialIntelligencePanel::OnInitializeAI(wxCommandEvent& /*event*/)
{
  // Without a parent the request is dropped silently.
  wxWindow* parent = GetParent();
  if (parent == nullptr)
    return;
  // wxQueueEvent takes ownership of the event, so it must be on the heap and must not be deleted
  // here. The parent handles it later from the event loop, not before this method returns. The
  // incoming event's data is not forwarded; the new one carries id 0.
  wxQueueEvent(parent, new wxCommandEvent(EVT_AI_INIT_AI, 0));
}
