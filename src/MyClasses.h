#pragma once
// Thin subclasses of the toolkit's controls that the whole GUI is built from,
// the main window's status bar and the colour swatch button.

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/colordlg.h>
#include <wx/colourdata.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/scrolbar.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <string>

// ---------------------------------------------------------------------------
// Arithmetic of the controls, free of any window so that it can be checked
// without a display.

// wxSliderFloat works on an integer slider of this many steps.
constexpr int kSliderFloatSteps = 1000000;

// Slider position for the float value x on the range [min, max]: rounded half
// away from zero and limited to 0 .. kSliderFloatSteps. An empty range
// (max == min) and a value that is not a number give position 0.
int SliderPositionForValue(float x, float min, float max);
// Float value shown at an integer slider position; an empty range reads min.
float SliderValueForPosition(int position, float min, float max);

// The slice scroll bars run upside down: position = range - index - 1. The
// mapping is its own inverse, so it serves both directions.
int InverseThumbPosition(int range, int value);

// Resident set size in kB from the text of /proc/self/statm ("size resident
// ..." in pages); 0 unless both numbers can be read.
long ResidentKilobytesFromStatm(const std::string& statmText, long pageSizeBytes);
// Share of the total held by the process, truncated; 0 for a total <= 0.
int MemoryUsagePercent(long residentKilobytes, long totalKilobytes);
// Reads both files; an unreadable file counts as no data (0 percent).
int ReadMemoryUsagePercent(const std::string& statmPath = "/proc/self/statm",
                           const std::string& meminfoPath = "/proc/meminfo");
// Picture of the memory icon: 0 up to 24 percent, 1 up to 49, 2 up to 74, else 3.
int MemoryLevelForPercent(int percent);
// Tooltip text of the memory icon, for example "Memory usage: 37%".
wxString MemoryUsageText(int percent);

// Where the status bar puts its gauge inside the gauge field: 2 pixels in on
// the left and on the right, the field's full height.
wxRect GaugeRectInField(const wxRect& field);
// The memory icon sits at the left edge of its field, centred vertically.
wxPoint MemoryIconPositionInField(const wxRect& field, const wxSize& iconSize);

// ---------------------------------------------------------------------------
// Controls whose only difference from their base is how they treat the
// background: the look passes tell them apart by type.

class MyTextCtrl : public wxTextCtrl
{
public:
  MyTextCtrl(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
             long style = 0);

  // Paints the background one pixel inside the client area, without outline.
  void OnEraseBackGround(wxEraseEvent& event);
  void OnSize(wxSizeEvent& event);

private:
  wxDECLARE_EVENT_TABLE();
};

class MyCheckBox : public wxCheckBox
{
public:
  MyCheckBox(wxWindow* parent, wxWindowID id, const wxString& label);

  // Swallows the event: the background is never erased.
  void OnEraseBackGround(wxEraseEvent& event);

private:
  wxDECLARE_EVENT_TABLE();
};

class MyComboBox : public wxComboBox
{
public:
  MyComboBox(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
             int n = 0, const wxString choices[] = nullptr, long style = 0,
             const wxValidator& validator = wxDefaultValidator);

  void OnEraseBackGround(wxEraseEvent& event);

private:
  wxDECLARE_EVENT_TABLE();
};

class MyNotebook : public wxNotebook
{
public:
  MyNotebook(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = 0,
             const wxString& name = wxASCII_STR(wxNotebookNameStr));

  void OnEraseBackGround(wxEraseEvent& event);

private:
  wxDECLARE_EVENT_TABLE();
};

class MyStaticText : public wxStaticText
{
public:
  MyStaticText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
               const wxSize& size, long style, const wxString& name);
  MyStaticText(wxWindow* parent, wxWindowID id, const wxString& label);

  void OnEraseBackGround(wxEraseEvent& event);

private:
  wxDECLARE_EVENT_TABLE();
};

class MyBitmapButton : public wxBitmapButton
{
public:
  MyBitmapButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                 long style = 0);

  // Passes the event on, so the toolkit erases as usual.
  void OnEraseBackGround(wxEraseEvent& event);

private:
  wxDECLARE_EVENT_TABLE();
};

class MyBitmapToggleButton : public wxBitmapToggleButton
{
public:
  MyBitmapToggleButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                       const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize, long style = 0);

  void OnEraseBackGround(wxEraseEvent& event);

private:
  wxDECLARE_EVENT_TABLE();
};

// Scroll bar whose slice index is read and written upside down, so that
// index 0 lies at the far end from position 0.
class MyScrollBar : public wxScrollBar
{
public:
  MyScrollBar(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxSB_HORIZONTAL);

  void SetThumbPositionInverse(int v);
  int GetThumbPositionInverse();
};

// Integer slider of kSliderFloatSteps steps read and written as a float on
// [min, max]; starts in the middle with the range [0, 100].
class wxSliderFloat : public wxSlider
{
public:
  wxSliderFloat(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxSL_HORIZONTAL);

  // The slider does not move, so the value read afterwards follows the range.
  void SetFloatMin(float min);
  void SetFloatMax(float max);
  float GetFloatValue();
  void SetFloatValue(float x);
  // Back to the middle position, whatever the float range.
  void Reset();

private:
  float floatMin = 0.0f;
  float floatMax = 100.0f;
};

// ---------------------------------------------------------------------------
// Status bar: two text fields, a progress gauge and a memory-use icon whose
// tooltip gives the share of physical memory the process holds.

class MyStatusBar : public wxStatusBar
{
public:
  MyStatusBar(wxWindow* parent, long style);

  // Creates the gauge in field 2; called once, right after construction.
  void SetGauge();
  // value is a percentage; it is limited to 0 .. 100.
  void SetGaugeValue(int value);
  // Measures the memory use and updates the icon and its tooltip.
  void ShowMemoryUsage();
  // Shows a measured percentage in the icon and its tooltip.
  void ShowMemoryPercent(int percent);
  void SetProcessing();
  void Clear();

  void OnSize(wxSizeEvent& event);
  void OnIdle(wxIdleEvent& event);

  wxGauge* GetGauge() const { return gauge; }
  wxStaticBitmap* GetMemoryIcon() const { return memoryIcon; }
  int GetMemoryLevel() const { return memoryLevel; }

protected:
  // Widens the read-out field to the text it is given before the text is shown.
  void DoUpdateStatusText(int number) override;

private:
  void PlaceChildren();
  void FitReadOutField();

  // The width the read-out needs: that of the widest read-out shown since it
  // was last blanked, so that its field does not jump at every mouse move.
  int readOutWidth = 0;
  wxGauge* gauge = nullptr;
  wxStaticBitmap* memoryIcon = nullptr;
  wxBitmap memoryBitmap[4];
  int memoryLevel = 0;

  wxDECLARE_EVENT_TABLE();
};

// ---------------------------------------------------------------------------
// Colour swatch button: shows its colour as a filled swatch and opens the
// colour dialog when clicked. Its parent is a picker control; every colour
// event it sends names the parent as source and carries the parent's id.

class LocalGenericColourButton : public wxBitmapButton, public wxColourPickerWidgetBase
{
public:
  LocalGenericColourButton() = default;
  ~LocalGenericColourButton() override = default;

  bool Create(wxWindow* parent, wxWindowID id, const wxColour& colour = *wxBLACK,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = 0, const wxValidator& validator = wxDefaultValidator,
              const wxString& name = wxASCII_STR(wxColourPickerWidgetNameStr));

  void OnButtonClick(wxCommandEvent& event);
  void OnColourChanged(wxColourDialogEvent& event);
  void OnDPIChanged(wxDPIChangedEvent& event);

  // Shared by every swatch button for the whole run: the dialog's colour, its
  // 16 custom colours, the full-dialog and the alpha settings.
  static wxColourData ms_data;
  // Swatch size in device-independent pixels.
  static wxSize defaultBitmapSize;

protected:
  virtual void InitColourData();
  void UpdateColour() override;
  wxSize DoGetBestSize() const override;

private:
  void SendPickerEvent(wxEventType type, const wxColour& colour);

  wxBitmap m_bitmap;

  wxDECLARE_DYNAMIC_CLASS(LocalGenericColourButton);
};

// Colour picker control whose button is a LocalGenericColourButton; it can be
// used wherever a wxColourPickerCtrl is expected. The toolkit's own picker
// offers no way to replace its button, so this one is built on the picker
// base directly and overrides every picker-dependent virtual.
class LocalColourPickerCtrl : public wxColourPickerCtrl
{
public:
  LocalColourPickerCtrl(wxWindow* parent, wxWindowID id, const wxColour& colour = *wxBLACK,
                        const wxPoint& pos = wxDefaultPosition,
                        const wxSize& size = wxDefaultSize, long style = wxCLRP_DEFAULT_STYLE,
                        const wxValidator& validator = wxDefaultValidator,
                        const wxString& name = "colourpicker");

  bool Create(wxWindow* parent, wxWindowID id, const wxColour& colour, const wxPoint& pos,
              const wxSize& size, long style, const wxValidator& validator,
              const wxString& name);

  LocalGenericColourButton* GetSwatchButton() const;
  wxColour GetColour() const;
  // Shows the colour without sending an event.
  void SetColour(const wxColour& colour);
  bool SetColour(const wxString& text);

  void UpdatePickerFromTextCtrl() override;
  void UpdateTextCtrlFromPicker() override;
};
