/*
 * Provides customised wxWidgets controls and the arithmetic behind them, which sits in free
 * functions that need no window. In the status bar, a changed text or a resize goes through
 * FitReadOutField, which divides the room between the first two fields, and PlaceChildren, which
 * puts the gauge and the memory icon on the other two. In the colour picker, the swatch button
 * opens the dialog and sends picker events, while LocalColourPickerCtrl keeps that button and an
 * optional text field in step. The swatch buttons share one set of dialog data.
 */
#include "MyClasses.h"
#include "StatusBarFields.h"

#include "AccessibleNames.h"
#include "GuiUtils.h"
#include "Resources.h"
#include "SystemMemory.h"

#include <wx/dcmemory.h>
#include <wx/intl.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

// ---------------------------------------------------------------------------
// Arithmetic of the controls

int SliderPositionForValue(float x, float min, float max)
{
  // An empty range would divide by zero below, so the slider goes to its start.
  if (max == min)
    return 0;
  const float position = roundf((x - min) / (max - min) * static_cast<float>(kSliderFloatSteps));
  // Limit before converting: a float beyond the int range has no defined
  // conversion, and the slider could not show it anyway. NaN ends up at 0.
  if (!(position >= 0.0f))
    return 0;
  if (position >= static_cast<float>(kSliderFloatSteps))
    return kSliderFloatSteps;
  return static_cast<int>(position);
}

// Reverses SliderPositionForValue. The casts matter: dividing the two integers would give 0 for
// every position short of the last. Since positions are whole steps, a value that is set and read
// back can differ by about half a step.
float SliderValueForPosition(int position, float min, float max)
{
  return static_cast<float>(position) / static_cast<float>(kSliderFloatSteps) * (max - min) + min;
}

// Mirrors a zero-based position: with a range of 100, 0 becomes 99 and 99 becomes 0. Applying it
// twice returns the original value, so the same function serves for reading and writing the thumb.
int InverseThumbPosition(int range, int value)
{
  return range - value - 1;
}

long ResidentKilobytesFromStatm(const std::string& statmText, long pageSizeBytes)
{
  long programPages = 0;
  long residentPages = 0;
  // The first two numbers of statm are the total and the resident size in pages. Both must parse,
  // so an empty or malformed text counts as 0 kilobytes.
  if (std::sscanf(statmText.c_str(), "%ld %ld", &programPages, &residentPages) != 2)
    return 0;
  // With pages of 4096 bytes, 1000 resident pages make 4 * 1000 = 4000 kilobytes.
  return (pageSizeBytes / 1024) * residentPages;
}

int MemoryUsagePercent(long residentKilobytes, long totalKilobytes)
{
  // A total that could not be read gives 0 percent instead of a division by zero.
  if (totalKilobytes <= 0)
    return 0;
  // Multiplying first keeps the fraction until the final division, and 64 bits leave room for the
  // product where long has only 32. 2000000 of 16000000 kilobytes gives 12, the half being cut
  // off.
  return static_cast<int>(static_cast<std::int64_t>(residentKilobytes) * 100 /
                          static_cast<std::int64_t>(totalKilobytes));
}

int ReadMemoryUsagePercent(const std::string& statmPath, const std::string& meminfoPath)
{
  // Both figures must be in kilobytes before they are compared; statm counts pages, so the
  // system's page size goes along with its text.
  const long resident = ResidentKilobytesFromStatm(ProcFileText(statmPath), sysconf(_SC_PAGESIZE));
  const long total = MeminfoKilobytes(ProcFileText(meminfoPath), "MemTotal");
  return MemoryUsagePercent(resident, total);
}

// The result indexes memoryBitmap and so must stay within 0 to 3. Percentages below 0 or above 100
// fall into the first and last level.
int MemoryLevelForPercent(int percent)
{
  if (percent <= 24)
    return 0;
  if (percent <= 49)
    return 1;
  if (percent <= 74)
    return 2;
  return 3;
}

wxString MemoryUsageText(int percent)
{
  return wxString::Format("Memory usage: %d%%", percent);
}

wxRect GaugeRectInField(const wxRect& field)
{
  // Leaves 2 pixels free at the left and right. The limit keeps the width from going negative: a
  // field 3 pixels wide gives 0.
  return wxRect(field.x + 2, field.y, std::max(field.width - 4, 0), field.height);
}

wxPoint MemoryIconPositionInField(const wxRect& field, const wxSize& iconSize)
{
  // Centres the icon vertically only: 16 pixels high in a field of 20, it starts 2 pixels down. A
  // taller icon sticks out equally above and below, give or take a pixel.
  return wxPoint(field.x, field.y + (field.height - iconSize.y) / 2);
}

// ---------------------------------------------------------------------------
// Static data, in the order the swatch buttons and event tables rely on.

wxSize LocalGenericColourButton::defaultBitmapSize(60, 13);
// One object serves all swatch buttons, so custom colours confirmed in one dialog appear in the
// next, whichever button opens it, until creating another button resets them to greys.
wxColourData LocalGenericColourButton::ms_data;

// Registers the class with the toolkit's run-time type information. An object made that way starts
// without a window and needs Create before use.
wxIMPLEMENT_DYNAMIC_CLASS(LocalGenericColourButton, wxBitmapButton);

// These tables route the erase events to the handlers below. What a handler does with the event
// decides the outcome: one that calls Skip passes it on to the default handling, one that does not
// ends it there.
wxBEGIN_EVENT_TABLE(MyBitmapButton, wxBitmapButton)
  EVT_ERASE_BACKGROUND(MyBitmapButton::OnEraseBackGround)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(MyBitmapToggleButton, wxBitmapToggleButton)
  EVT_ERASE_BACKGROUND(MyBitmapToggleButton::OnEraseBackGround)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(MyTextCtrl, wxTextCtrl)
  EVT_ERASE_BACKGROUND(MyTextCtrl::OnEraseBackGround)
  EVT_SIZE(MyTextCtrl::OnSize)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(MyCheckBox, wxCheckBox)
  EVT_ERASE_BACKGROUND(MyCheckBox::OnEraseBackGround)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(MyComboBox, wxComboBox)
  EVT_ERASE_BACKGROUND(MyComboBox::OnEraseBackGround)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(MyNotebook, wxNotebook)
  EVT_ERASE_BACKGROUND(MyNotebook::OnEraseBackGround)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(MyStaticText, wxStaticText)
  EVT_ERASE_BACKGROUND(MyStaticText::OnEraseBackGround)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(MyStatusBar, wxStatusBar)
  EVT_SIZE(MyStatusBar::OnSize)
wxEND_EVENT_TABLE()

// ---------------------------------------------------------------------------
// Plain controls

MyTextCtrl::MyTextCtrl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                       const wxSize& size, long style)
    : wxTextCtrl(parent, id, value, pos, size, style, wxDefaultValidator, "text")
{
  SetMargins(6, 6);
}

// Paints the background itself and does not call Skip, so the default erase does not follow and
// paint over it.
void MyTextCtrl::OnEraseBackGround(wxEraseEvent& event)
{
  wxDC* dc = event.GetDC();
  if (dc == nullptr)
    return;
  wxRect rect(GetClientAreaOrigin(), GetClientSize());
  // The outermost pixel on each side is left unpainted.
  rect.Deflate(1);
  dc->SetBrush(wxBrush(GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
  // Without this the rectangle would also get an outline in the current pen.
  dc->SetPen(*wxTRANSPARENT_PEN);
  dc->DrawRectangle(rect);
}

void MyTextCtrl::OnSize(wxSizeEvent& event)
{
  // Repaints what is already marked as damaged at once instead of waiting for the next paint
  // event. Skip then lets the base control handle its new size.
  Update();
  event.Skip();
}

MyCheckBox::MyCheckBox(wxWindow* parent, wxWindowID id, const wxString& label)
    : wxCheckBox(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "check")
{
}

// Taking the event without calling Skip suppresses the background erase. The combo box, notebook
// and static text below do the same.
void MyCheckBox::OnEraseBackGround(wxEraseEvent&) {}

MyComboBox::MyComboBox(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                       const wxSize& size, int n, const wxString choices[], long style,
                       const wxValidator& validator)
    : wxComboBox(parent, id, value, pos, size, n, choices, style, validator, "comboBox")
{
}

void MyComboBox::OnEraseBackGround(wxEraseEvent&) {}

MyNotebook::MyNotebook(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       long style, const wxString& name)
    : wxNotebook(parent, id, pos, size, style, name)
{
}

void MyNotebook::OnEraseBackGround(wxEraseEvent&) {}

MyStaticText::MyStaticText(wxWindow* parent, wxWindowID id, const wxString& label,
                           const wxPoint& pos, const wxSize& size, long style, const wxString& name)
    : wxStaticText(parent, id, label, pos, size, style, name)
{
}

MyStaticText::MyStaticText(wxWindow* parent, wxWindowID id, const wxString& label)
    : wxStaticText(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, "staticText")
{
}

void MyStaticText::OnEraseBackGround(wxEraseEvent&) {}

MyBitmapButton::MyBitmapButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                               const wxPoint& pos, const wxSize& size, long style)
    : wxBitmapButton(parent, id, wxBitmapBundle(bitmap), pos, size, style, wxDefaultValidator,
                     "button")
{
}

void MyBitmapButton::OnEraseBackGround(wxEraseEvent& event)
{
  // Passes the event on, so the button still gets its default erase, unlike the controls with
  // empty handlers.
  event.Skip();
}

MyBitmapToggleButton::MyBitmapToggleButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                                           const wxPoint& pos, const wxSize& size, long style)
    : wxBitmapToggleButton(parent, id, wxBitmapBundle(bitmap), pos, size, style,
                           wxDefaultValidator, "check")
{
}

void MyBitmapToggleButton::OnEraseBackGround(wxEraseEvent& event)
{
  event.Skip();
}

MyScrollBar::MyScrollBar(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                         long style)
    : wxScrollBar(parent, id, pos, size, style, wxDefaultValidator, "scrollBar")
{
}

// Takes a position counted from the far end: with a range of 50, 0 asks for thumb position 49. The
// mirroring treats the thumb as one unit long.
void MyScrollBar::SetThumbPositionInverse(int v)
{
  SetThumbPosition(InverseThumbPosition(GetRange(), v));
}

int MyScrollBar::GetThumbPositionInverse()
{
  return InverseThumbPosition(GetRange(), GetThumbPosition());
}

// The underlying slider works in whole steps and starts in the middle. The float limits are
// applied only when a value is read or written.
wxSliderFloat::wxSliderFloat(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxSlider(parent, id, kSliderFloatSteps / 2, 0, kSliderFloatSteps, pos, size, style,
               wxDefaultValidator, "slider")
{
}

void wxSliderFloat::SetFloatMin(float min)
{
  // Only the scale changes, the thumb stays where it is. The same position therefore reads as a
  // different value afterwards, so set both limits before calling SetFloatValue.
  floatMin = min;
}

void wxSliderFloat::SetFloatMax(float max)
{
  floatMax = max;
}

float wxSliderFloat::GetFloatValue()
{
  return SliderValueForPosition(GetValue(), floatMin, floatMax);
}

void wxSliderFloat::SetFloatValue(float x)
{
  // Values outside the limits land on the nearer end, and NaN on the first position.
  SetValue(SliderPositionForValue(x, floatMin, floatMax));
}

void wxSliderFloat::Reset()
{
  // Returns to the middle of the range, whatever the limits are: between -1 and 3 this reads as
  // about 1.
  SetValue(kSliderFloatSteps / 2);
}

// ---------------------------------------------------------------------------
// Status bar

namespace {
// A field narrower than its borders makes the toolkit draw a rectangle of
// negative width.
constexpr int kBlankReadOutWidth = 8;
}  // namespace

MyStatusBar::MyStatusBar(wxWindow* parent, long style)
    : wxStatusBar(parent, wxID_ANY, style, "MyStatusBar")
{
  // The read-out field is as wide as the read-out it shows (FitReadOutField),
  // a sliver while it shows nothing; the message field takes the width left.
  const int widths[4] = {-1, kBlankReadOutWidth, 150, 35};
  // A width of -1 means the field stretches. The gauge sits in field 2 and the memory icon in
  // field 3; FitReadOutField repeats these fixed widths, so change them in both places.
  SetFieldsCount(4, widths);

  // Ordered by the levels of MemoryLevelForPercent, from least to most memory in use.
  memoryBitmap[0] = CreateBitmapFromPngResource(PNG_RESOURCE(memory0));
  memoryBitmap[1] = CreateBitmapFromPngResource(PNG_RESOURCE(memory1));
  memoryBitmap[2] = CreateBitmapFromPngResource(PNG_RESOURCE(memory2));
  memoryBitmap[3] = CreateBitmapFromPngResource(PNG_RESOURCE(memory3));

  // The status bar is the parent window and destroys the icon along with itself.
  memoryIcon = new wxStaticBitmap(this, wxID_ANY, memoryBitmap[0], wxDefaultPosition,
                                  wxDefaultSize, 0, "staticBitmap");
}

// Creates the gauge on the first call; further calls change nothing. Until then SetGaugeValue has
// no effect and PlaceChildren passes over the gauge.
void MyStatusBar::SetGauge()
{
  if (gauge != nullptr)
    return;
  wxRect field;
  GetFieldRect(2, field);
  const wxRect place = GaugeRectInField(field);
  gauge = new wxGauge(this, wxID_ANY, 100, place.GetPosition(), place.GetSize(),
                      wxGA_SMOOTH | wxGA_HORIZONTAL, wxDefaultValidator, "gauge");
  gauge->SetRange(100);
  gauge->SetValue(0);
  SetAccessibleName(gauge, "Progress");
}

void MyStatusBar::SetGaugeValue(int value)
{
  if (gauge == nullptr)
    return;
  // Keeps the value within the gauge's range: 130 shows as 100, -5 as 0.
  gauge->SetValue(std::clamp(value, 0, 100));
}

void MyStatusBar::ShowMemoryUsage()
{
  ShowMemoryPercent(ReadMemoryUsagePercent());
}

void MyStatusBar::ShowMemoryPercent(int percent)
{
  // The level is kept in a member and picks the picture, while the tooltip gives the exact
  // percentage.
  memoryLevel = MemoryLevelForPercent(percent);
  memoryIcon->SetBitmap(memoryBitmap[memoryLevel]);
  memoryIcon->SetToolTip(wxGetTranslation(MemoryUsageText(percent)));
}

// Fills the gauge as a sign of work under way, not as measured progress; Clear empties it again.
void MyStatusBar::SetProcessing()
{
  SetGaugeValue(100);
}

void MyStatusBar::Clear()
{
  SetGaugeValue(0);
}

// The toolkit calls this when the text of a field changes. The widths are fitted first, so that
// the base class draws the new text into a field of the right size. Only fields 0 and 1 share
// room, so the others need no fitting.
void MyStatusBar::DoUpdateStatusText(int number)
{
  if (number == 0 || number == 1)
    FitReadOutField();
  wxStatusBar::DoUpdateStatusText(number);
}

void MyStatusBar::FitReadOutField()
{
  // A read-out needs its whole text, in the bar's font as it is now, so that
  // the label at its end is not cut off; the field's borders and the text's
  // margins take the rest of the extra. A blank text (the commands clear the
  // fields with a space) needs no room. The read-out keeps the need of the
  // widest one shown since it was blanked, so that the field does not jump
  // at every mouse move; the message beside it gets the room it needs first
  // (ReadOutFieldWidth).
  const auto blank = [](const wxString& text) { return wxString(text).Trim(true).Trim(false).empty(); };
  const auto needs = [this](const wxString& text) { return GetTextExtent(text).x + 24; };
  const wxString readOut = GetStatusText(1);
  // If read-outs need 80, 120 and then 90 pixels, the field keeps asking for 120; a blank one
  // brings it back to the sliver.
  readOutWidth = blank(readOut) ? kBlankReadOutWidth : std::max(readOutWidth, needs(readOut));
  const wxString message = GetStatusText(0);
  const int messageNeeds = blank(message) ? 0 : needs(message);
  wxRect first, second;
  // Without both rectangles the room to share is unknown, so the widths stay as they are.
  if (!GetFieldRect(0, first) || !GetFieldRect(1, second))
    return;
  // Only the split between the first two fields is decided here; their sum, and with it the other
  // fields, stays the same.
  const int width = ReadOutFieldWidth(first.width + second.width, messageNeeds, readOutWidth, kBlankReadOutWidth);
  // This runs at every change of the texts, so an unchanged width ends here without a new layout.
  if (width == second.width)
    return;
  const int widths[4] = {-1, width, 150, 35};
  SetStatusWidths(4, widths);
  // The gauge and the icon are child windows and do not follow the fields by themselves.
  PlaceChildren();
}

// Reads the current field rectangles, so call it after the widths are set.
void MyStatusBar::PlaceChildren()
{
  wxRect field;
  if (gauge != nullptr && GetFieldRect(2, field)) {
    const wxRect place = GaugeRectInField(field);
    gauge->Move(place.GetPosition());
    gauge->SetSize(place.GetSize());
  }
  if (GetFieldRect(3, field))
    memoryIcon->Move(MemoryIconPositionInField(field, memoryIcon->GetSize()));
}

void MyStatusBar::OnSize(wxSizeEvent& event)
{
  // The room the message and the read-out share has changed.
  FitReadOutField();
  wxRect field;
  if (GetFieldRect(0, field))
    RefreshRect(field, true);
  if (GetFieldRect(2, field))
    RefreshRect(field, true);
  // FitReadOutField places the children only when it changes the split, but a resize moves the
  // fields either way.
  PlaceChildren();
  Layout();
  Refresh(true);
  // Lets the base class handle the resize as well.
  event.Skip();
}

void MyStatusBar::OnIdle(wxIdleEvent& event)
{
  event.Skip();
}

// ---------------------------------------------------------------------------
// Colour swatch button

bool LocalGenericColourButton::Create(wxWindow* parent, wxWindowID id, const wxColour& colour,
                                      const wxPoint& pos, const wxSize& size, long style,
                                      const wxValidator& validator, const wxString& name)
{
  if (!wxBitmapButton::Create(parent, id, m_bitmap, pos, size, style, validator, name)) {
    wxFAIL_MSG("LocalGenericColourButton creation failed");
    return false;
  }

  Bind(wxEVT_BUTTON, &LocalGenericColourButton::OnButtonClick, this, GetId());

  m_bitmap = wxBitmap();
  // The default size is in units independent of the display's resolution: at a scale factor of 2,
  // 60 by 13 becomes 120 by 26 pixels. The bitmap has to exist before UpdateColour, which draws
  // into it.
  m_bitmap.CreateWithDIPSize(defaultBitmapSize, GetDPIScaleFactor());

  m_colour = colour;
  UpdateColour();
  InitColourData();
  ms_data.SetChooseAlpha(HasFlag(wxCLRP_SHOW_ALPHA));

  Bind(wxEVT_DPI_CHANGED, &LocalGenericColourButton::OnDPIChanged, this);
  return true;
}

// Fills the dialog's 16 custom colours with greys from 0 to 240 in steps of 16. The highest, 16 *
// 15, still fits an unsigned char.
void LocalGenericColourButton::InitColourData()
{
  ms_data.SetChooseFull(true);
  for (int i = 0; i < 16; ++i) {
    const unsigned char grey = static_cast<unsigned char>(16 * i);
    ms_data.SetCustomColour(i, wxColour(grey, grey, grey));
  }
}

void LocalGenericColourButton::UpdateColour()
{
  // Before the bitmap is made there is nothing to draw into.
  if (!m_bitmap.IsOk())
    return;

  wxMemoryDC dc(m_bitmap);
  const wxSize size = dc.GetSize();
  // A colour given by an unknown name is invalid; it shows as the button's
  // own background instead of asking the toolkit to draw with no colour.
  const wxColour fill = m_colour.IsOk() ? m_colour : GetBackgroundColour();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(fill, wxBRUSHSTYLE_SOLID));
  dc.DrawRectangle(0, 0, size.x, size.y);

  if (HasFlag(wxCLRP_SHOW_LABEL) && m_colour.IsOk()) {
    // The label uses the opposite colour: on 255, 200, 0 the text is drawn in 0, 55, 255.
    const wxColour complement(255 - m_colour.Red(), 255 - m_colour.Green(), 255 - m_colour.Blue());
    const wxString text = m_colour.GetAsString(wxC2S_HTML_SYNTAX);
    dc.SetFont(GetFont());
    dc.SetTextForeground(complement);
    const wxSize extent = dc.GetTextExtent(text);
    dc.DrawText(text, (size.x - extent.x) / 2, (size.y - extent.y) / 2);
  }
  // Releases the bitmap from the drawing context, since one that is still selected there should
  // not be used elsewhere.
  dc.SelectObject(wxNullBitmap);

  // The toolkit keeps showing the old picture unless the bitmap changes identity.
  SetBitmapLabel(wxNullBitmap);
  // The step through the null bitmap above is what makes the button take up the redrawn picture.
  SetBitmapLabel(m_bitmap);
}

wxSize LocalGenericColourButton::DoGetBestSize() const
{
  wxSize size = wxBitmapButton::DoGetBestSize();
  // Leaves room around the swatch: 30 units more in width and 2 in height than the base class asks
  // for.
  size.IncBy(30, 2);
  return size;
}

void LocalGenericColourButton::SendPickerEvent(wxEventType type, const wxColour& colour)
{
  wxWindow* parent = GetParent();
  // The event names the parent as its source, so listeners see the picker control and not its
  // inner button. It is still processed by this button's own handler, where
  // LocalColourPickerCtrl::Create attaches its binding.
  wxColourPickerEvent event(parent, parent != nullptr ? parent->GetId() : GetId(), colour, type);
  GetEventHandler()->ProcessEvent(event);
}

void LocalGenericColourButton::OnButtonClick(wxCommandEvent&)
{
  // Makes the dialog open on this button's colour, since the shared data may still hold that of
  // another button.
  ms_data.SetColour(m_colour);

  wxColourDialog dialog(this, &ms_data);
  // Reports colours tried out while the dialog is still open.
  dialog.Bind(wxEVT_COLOUR_CHANGED, &LocalGenericColourButton::OnColourChanged, this);

  wxEventType type = wxEVT_COLOURPICKER_DIALOG_CANCELLED;
  if (dialog.ShowModal() == wxID_OK) {
    // Taking back the whole data, not just the colour, keeps the custom colours the user defined.
    ms_data = dialog.GetColourData();
    SetColour(ms_data.GetColour());
    type = wxEVT_COLOURPICKER_CHANGED;
  }
  // Sent last, so that it carries the colour as it stands after the dialog. After a cancel that is
  // the old colour, which lets a listener drop one it showed as a preview.
  SendPickerEvent(type, m_colour);
}

// Forwards a colour under trial to the parent and leaves the swatch alone; only OK changes the
// swatch.
void LocalGenericColourButton::OnColourChanged(wxColourDialogEvent& event)
{
  wxWindow* parent = GetParent();
  if (parent == nullptr)
    return;
  wxColourPickerEvent current(parent, parent->GetId(), event.GetColour(),
                              wxEVT_COLOURPICKER_CURRENT_CHANGED);
  parent->GetEventHandler()->ProcessEvent(current);
}

void LocalGenericColourButton::OnDPIChanged(wxDPIChangedEvent& event)
{
  // The old bitmap has the pixel size of the previous scale, so a new one is made and the colour
  // drawn again.
  m_bitmap = wxBitmap();
  m_bitmap.CreateWithDIPSize(defaultBitmapSize, GetDPIScaleFactor());
  UpdateColour();
  event.Skip();
}

// ---------------------------------------------------------------------------
// Colour picker control around the swatch button

// The toolkit's picker reaches its button through a cast to its native GTK
// colour button in its non-virtual members (GetColour, SetColour). That stays
// sound only while the picker-widget part of our button lies where it lies in
// the native one: both derive from wxButton plus wxColourPickerWidgetBase, so
// a bitmap button must add nothing to a plain button.
static_assert(sizeof(wxBitmapButton) == sizeof(wxButton),
              "LocalGenericColourButton no longer matches the layout wxColourPickerCtrl expects");

LocalColourPickerCtrl::LocalColourPickerCtrl(wxWindow* parent, wxWindowID id,
                                             const wxColour& colour, const wxPoint& pos,
                                             const wxSize& size, long style,
                                             const wxValidator& validator, const wxString& name)
{
  Create(parent, id, colour, pos, size, style, validator, name);
}

bool LocalColourPickerCtrl::Create(wxWindow* parent, wxWindowID id, const wxColour& colour,
                                   const wxPoint& pos, const wxSize& size, long style,
                                   const wxValidator& validator, const wxString& name)
{
  // Must come first, because the button created below becomes a child of this control. The
  // colour's text is the starting content of the text field, if the style asks for one.
  if (!wxPickerBase::CreateBase(parent, id, colour.GetAsString(), pos, size, style, validator,
                                name))
    return false;

  auto* button = new LocalGenericColourButton;
  if (!button->Create(this, wxID_ANY, colour, wxDefaultPosition, size, GetPickerStyle(style),
                      wxDefaultValidator, "colourpickerwidget")) {
    // The failed button has not been stored in m_picker yet, so it has to be freed here.
    delete button;
    return false;
  }
  if (size != wxDefaultSize)
    button->SetMinSize(size);
  // PostCreation arranges the picker within the control, so m_picker must be set before it runs.
  m_picker = button;
  PostCreation();

  // Only a confirmed colour reaches the base class's handler, which updates the text field and
  // sends the event on in the control's name. Trial colours and cancels are not bound here.
  button->Bind(wxEVT_COLOURPICKER_CHANGED, &wxColourPickerCtrl::OnColourChange,
               static_cast<wxColourPickerCtrl*>(this));
  return true;
}

LocalGenericColourButton* LocalColourPickerCtrl::GetSwatchButton() const
{
  // The cast holds because Create stores nothing but a LocalGenericColourButton in m_picker.
  return static_cast<LocalGenericColourButton*>(m_picker);
}

wxColour LocalColourPickerCtrl::GetColour() const
{
  // Without a button the result is an invalid colour, which callers can detect with IsOk.
  return m_picker != nullptr ? GetSwatchButton()->GetColour() : wxColour();
}

void LocalColourPickerCtrl::SetColour(const wxColour& colour)
{
  if (m_picker == nullptr)
    return;
  GetSwatchButton()->SetColour(colour);
  // The text field does not follow the swatch by itself. This method sends no picker event of its
  // own.
  UpdateTextCtrlFromPicker();
}

// Accepts what wxColour can parse, such as a colour name or #RRGGBB. Any other text returns false
// and leaves the current colour in place.
bool LocalColourPickerCtrl::SetColour(const wxString& text)
{
  const wxColour colour(text);
  if (!colour.IsOk())
    return false;
  SetColour(colour);
  return true;
}

void LocalColourPickerCtrl::UpdatePickerFromTextCtrl()
{
  if (m_text == nullptr || m_picker == nullptr)
    return;
  const wxColour colour(m_text->GetValue());
  // A half-typed colour is usually invalid and is ignored until it is complete. An unchanged
  // colour stops here too, so listeners get no event for it.
  if (!colour.IsOk() || colour == GetColour())
    return;
  GetSwatchButton()->SetColour(colour);
  // A colour entered as text is announced as one picked in the dialog would be, with this control
  // as the source.
  wxColourPickerEvent event(this, GetId(), colour);
  GetEventHandler()->ProcessEvent(event);
}

void LocalColourPickerCtrl::UpdateTextCtrlFromPicker()
{
  // The text field exists only with the matching style, so a picker without one has nothing to
  // update.
  if (m_text == nullptr || m_picker == nullptr)
    return;
  // ChangeValue, not SetValue: showing the colour must not look like typing.
  m_text->ChangeValue(GetColour().GetAsString());
}
