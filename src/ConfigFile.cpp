// The main window's settings in "init.ini": which control or member each key
// belongs to, reading at start-up and writing on close.
#include "ArtificialIntelligencePanel.h"
#include "Configuration.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "Vexalo.h"
#include "ViewPanel.h"

#include <wx/clrpicker.h>

#include <fstream>
#include <functional>

namespace {

// Larger files are not settings files; only their beginning is read.
constexpr std::streamsize kMaxConfigurationBytes = 1 << 20;

// The value of a key, or nothing when its control does not exist.
using Getter = std::function<std::optional<std::string>(MyFrame&)>;
// Applies a value; false when its control does not exist. A value that does
// not parse is skipped and changes nothing.
using Setter = std::function<bool(MyFrame&, const std::string&)>;

// A key and the control or member behind it. A value whose control this
// window does not have (yet) is kept as read and written back unchanged.
struct KeyBinding {
  // Matched exactly and case-sensitively by FindBinding. Each key here also has an entry in
  // ConfigurationDefaults, the list that CurrentConfiguration walks: a key bound only here would
  // be read but not written.
  std::string key;
  // An empty result makes CurrentConfiguration fall back to the value kept at reading, then to the
  // default.
  Getter get;
  // A false result makes ApplyConfigurationLine store the text in configurationKept. A value that
  // fails to parse still gives true, so it is not kept and the next write saves the control's
  // current state instead.
  Setter set;
};

// Produces exactly the two strings that ConfigSwitch accepts, so a written switch can be read
// back.
std::string Switch(bool on)
{
  return on ? "1" : "0";
}

// A missing menu bar, a missing item or an item that cannot be checked all count as unchecked, and
// PageKey then saves "0".
bool MenuChecked(MyFrame& f, int id)
{
  wxMenuBar* bar = f.GetMenuBar();
  wxMenuItem* item = bar != nullptr ? bar->FindItem(id) : nullptr;
  return item != nullptr && item->IsCheckable() && item->IsChecked();
}

// One component (0 red, 1 green, 2 blue) of a colour picker.
template <typename Picker>
KeyBinding ColourKey(const char* key, Picker* ViewPanel::*picker, int component)
{
  // The picker is looked up through the frame on each call. The binding table is built once and
  // outlives changes to the panel, so it holds a member pointer rather than the address of a
  // control. Null covers both a missing panel and a missing picker.
  auto pickerOf = [picker](MyFrame& f) -> Picker* {
    return f.viewPanel != nullptr ? f.viewPanel->*picker : nullptr;
  };
  return {key,
          [pickerOf, component](MyFrame& f) -> std::optional<std::string> {
            if (pickerOf(f) == nullptr)
              return std::nullopt;
            // Each of the three keys of a colour saves one number from 0 to 255 out of the same
            // picker.
            const wxColour c = pickerOf(f)->GetColour();
            const int values[3] = {c.Red(), c.Green(), c.Blue()};
            return FormatConfigNumber(values[component]);
          },
          [pickerOf, component](MyFrame& f, const std::string& value) {
            if (pickerOf(f) == nullptr)
              return false;
            if (const std::optional<int> number = ConfigInt(value)) {
              // Only one component is replaced and the other two come from the picker, so the
              // three keys work in any order and a missing one leaves its component alone. With
              // 245, 245, 245 showing, BACKGROUND_GREEN=0 gives 245, 0, 245.
              const wxColour c = pickerOf(f)->GetColour();
              unsigned char rgb[3] = {c.Red(), c.Green(), c.Blue()};
              // Numbers outside 0 to 255 wrap instead of being refused: 256 becomes 0.
              rgb[component] = ConfigColourComponent(*number);
              pickerOf(f)->SetColour(wxColour(rgb[0], rgb[1], rgb[2], 255));
            }
            return true;
          }};
}

wxString FromUtf8(const std::string& s)
{
  // The length is passed along, so the conversion does not depend on a terminating zero. Bytes
  // that are not valid UTF-8 give an empty wxString.
  return wxString::FromUTF8(s.data(), s.size());
}

std::string ToUtf8(const wxString& s)
{
  // The buffer is held in a named variable because it must stay alive until its bytes are copied
  // into the result.
  const wxScopedCharBuffer bytes = s.utf8_str();
  return std::string(bytes.data(), bytes.length());
}

// A text field of a page; with tooltip, the field's tooltip shows the same text.
KeyBinding TextKey(const char* key, std::function<wxTextCtrl*(MyFrame&)> field, bool tooltip = false)
{
  // The field is found by calling the function each time, so a page created after the table was
  // built is still picked up. Null from it stands for a missing control, in both directions.
  return {key,
          [field](MyFrame& f) -> std::optional<std::string> {
            if (wxTextCtrl* text = field(f))
              return ToUtf8(text->GetValue());
            return std::nullopt;
          },
          [field, tooltip](MyFrame& f, const std::string& value) {
            // Looked up before anything is changed: without the field the text goes back to the
            // caller to be kept, and the next write saves it as it was read.
            wxTextCtrl* text = field(f);
            if (text == nullptr)
              return false;
            text->SetValue(FromUtf8(value));  // as typed text, with its change event
            if (tooltip)
              text->SetToolTip(FromUtf8(value));
            return true;
          }};
}

// A check box; its value is "1" or "0".
KeyBinding CheckKey(const char* key, std::function<wxCheckBox*(MyFrame&)> box)
{
  return {key,
          [box](MyFrame& f) -> std::optional<std::string> {
            if (wxCheckBox* check = box(f))
              return Switch(check->GetValue());
            return std::nullopt;
          },
          [box](MyFrame& f, const std::string& value) {
            wxCheckBox* check = box(f);
            if (check == nullptr)
              return false;
            // Text other than "0" or "1" leaves the box as it is, yet counts as handled. Unlike
            // the text fields, setting a check box from code sends no event.
            if (const std::optional<bool> on = ConfigSwitch(value))
              check->SetValue(*on);
            return true;
          }};
}

// May be null; the bindings that use it test for that before reaching for a control.
HistologyPanel* Histology(MyFrame& f)
{
  return f.histologyPanel;
}

// Turns a member pointer into the lookup that TextKey expects. A missing panel gives a null field,
// which TextKey treats like a missing control.
KeyBinding HistologyText(const char* key, wxTextCtrl* HistologyPanel::*member, bool tooltip = false)
{
  return TextKey(
      key, [member](MyFrame& f) { return Histology(f) != nullptr ? Histology(f)->*member : nullptr; }, tooltip);
}

// One function returning a reference serves both reading and writing. The number lives in the
// frame rather than in a control, so the setter has no missing case and nothing goes to
// configurationKept. Values lose precision on the way: ConfigFloat reads single precision and
// FormatConfigNumber writes six significant digits, so 123.456789 is saved as 123.457.
KeyBinding StoredNumber(const char* key, double& (*slot)(MyFrame&))
{
  return {key, [slot](MyFrame& f) -> std::optional<std::string> { return FormatConfigNumber(slot(f)); },
          [slot](MyFrame& f, const std::string& value) {
            if (const std::optional<double> number = ConfigFloat(value))
              slot(f) = *number;
            return true;
          }};
}

// The view index follows the same order as scale and sliceFocus: 0 top left, 1 top right, 2 bottom
// left. It is not checked here, so the table must pass one that the array has.
KeyBinding StoredThumb(const char* key, int view)
{
  return {key,
          [view](MyFrame& f) -> std::optional<std::string> { return FormatConfigNumber(f.storedView.thumb[view]); },
          [view](MyFrame& f, const std::string& value) {
            if (const std::optional<int> number = ConfigInt(value))
              f.storedView.thumb[view] = *number;
            return true;
          }};
}

// The saved state is the check mark of the menu item, while a value read from the file goes
// through ApplyPageSetting. Text other than "0" or "1" does not reach that call.
KeyBinding PageKey(const char* key, int menuId)
{
  return {key, [menuId](MyFrame& f) -> std::optional<std::string> { return Switch(MenuChecked(f, menuId)); },
          [menuId](MyFrame& f, const std::string& value) {
            if (const std::optional<bool> on = ConfigSwitch(value))
              f.ApplyPageSetting(menuId, *on);
            return true;
          }};
}

// Both directions dereference the notebook without a test, so it must exist before settings are
// read or written. With no page selected, the saved number is -1.
KeyBinding SelectionKey(const char* key, MyNotebook* MyFrame::*notebook)
{
  return {key,
          [notebook](MyFrame& f) -> std::optional<std::string> {
            return FormatConfigNumber((f.*notebook)->GetSelection());
          },
          [notebook](MyFrame& f, const std::string& value) {
            // No page-change event: its handler needs the render views, which come later.
            const int page = ConfigSelection(value);
            MyNotebook* book = f.*notebook;
            // The index is compared with the pages present at this moment. A saved -1 or an index
            // past the last page leaves the selection alone, while text without a number arrives
            // as 0 and selects the first page.
            if (page >= 0 && static_cast<size_t>(page) < book->GetPageCount())
              book->ChangeSelection(page);
            return true;
          }};
}

// In the order of the file.
const std::vector<KeyBinding>& Bindings()
{
  // Built on first use and then shared. The functions receive the frame as an argument, so the
  // table itself refers to no window. Matching goes by key, and the order written to disk is that
  // of ConfigurationDefaults, so the two lists should be kept in step.
  static const std::vector<KeyBinding> bindings = {
      CheckKey("USE_PATTERN",
               [](MyFrame& f) -> wxCheckBox* { return Histology(f) ? Histology(f)->usePatternCheck : nullptr; }),
      HistologyText("PATTERN_FILE", &HistologyPanel::patternFileText, true),
      HistologyText("WORKING_FOLDER", &HistologyPanel::workFolderText, true),
      TextKey("MONAI_URL", [](MyFrame& f) { return f.aiPanel != nullptr ? f.aiPanel->urlText : nullptr; }),
      HistologyText("PIXEL_SIZE_X", &HistologyPanel::inputPixelSizeXText),
      HistologyText("PIXEL_SIZE_Y", &HistologyPanel::inputPixelSizeYText),
      HistologyText("OUTPUT_PIXEL_SIZE_X", &HistologyPanel::outputPixelSizeXText),
      HistologyText("OUTPUT_PIXEL_SIZE_Y", &HistologyPanel::outputPixelSizeYText),
      HistologyText("OUTPUT_PIXEL_SIZE_Z", &HistologyPanel::outputSliceSpacingText),
      ColourKey("BACKGROUND_RED", &ViewPanel::backgroundColorPicker, 0),
      ColourKey("BACKGROUND_GREEN", &ViewPanel::backgroundColorPicker, 1),
      ColourKey("BACKGROUND_BLUE", &ViewPanel::backgroundColorPicker, 2),
      ColourKey("OUTLINE_RED", &ViewPanel::outlineColorPicker, 0),
      ColourKey("OUTLINE_GREEN", &ViewPanel::outlineColorPicker, 1),
      ColourKey("OUTLINE_BLUE", &ViewPanel::outlineColorPicker, 2),
      StoredNumber("VIEW_UP_X", [](MyFrame& f) -> double& { return f.storedView.viewUp[0]; }),
      StoredNumber("VIEW_UP_Y", [](MyFrame& f) -> double& { return f.storedView.viewUp[1]; }),
      StoredNumber("VIEW_UP_Z", [](MyFrame& f) -> double& { return f.storedView.viewUp[2]; }),
      StoredNumber("POS_X", [](MyFrame& f) -> double& { return f.storedView.position[0]; }),
      StoredNumber("POS_Y", [](MyFrame& f) -> double& { return f.storedView.position[1]; }),
      StoredNumber("POS_Z", [](MyFrame& f) -> double& { return f.storedView.position[2]; }),
      StoredNumber("FOCUS_X", [](MyFrame& f) -> double& { return f.storedView.focus[0]; }),
      StoredNumber("FOCUS_Y", [](MyFrame& f) -> double& { return f.storedView.focus[1]; }),
      StoredNumber("FOCUS_Z", [](MyFrame& f) -> double& { return f.storedView.focus[2]; }),
      StoredNumber("TOP_LEFT_POS_X", [](MyFrame& f) -> double& { return f.storedView.sliceFocus[0][0]; }),
      StoredNumber("TOP_LEFT_POS_Y", [](MyFrame& f) -> double& { return f.storedView.sliceFocus[0][1]; }),
      StoredNumber("TOP_LEFT_POS_Z", [](MyFrame& f) -> double& { return f.storedView.sliceFocus[0][2]; }),
      StoredNumber("TOP_RIGHT_POS_X", [](MyFrame& f) -> double& { return f.storedView.sliceFocus[1][0]; }),
      StoredNumber("TOP_RIGHT_POS_Y", [](MyFrame& f) -> double& { return f.storedView.sliceFocus[1][1]; }),
      StoredNumber("TOP_RIGHT_POS_Z", [](MyFrame& f) -> double& { return f.storedView.sliceFocus[1][2]; }),
      StoredNumber("BOTTOM_LEFT_POS_X", [](MyFrame& f) -> double& { return f.storedView.sliceFocus[2][0]; }),
      StoredNumber("BOTTOM_LEFT_POS_Y", [](MyFrame& f) -> double& { return f.storedView.sliceFocus[2][1]; }),
      StoredNumber("BOTTOM_LEFT_POS_Z", [](MyFrame& f) -> double& { return f.storedView.sliceFocus[2][2]; }),
      StoredNumber("TOP_LEFT_SCALE", [](MyFrame& f) -> double& { return f.storedView.scale[0]; }),
      StoredNumber("TOP_RIGHT_SCALE", [](MyFrame& f) -> double& { return f.storedView.scale[1]; }),
      StoredNumber("BOTTOM_LEFT_SCALE", [](MyFrame& f) -> double& { return f.storedView.scale[2]; }),
      StoredThumb("TOP_LEFT_THUMB", 0),
      StoredThumb("TOP_RIGHT_THUMB", 1),
      StoredThumb("BOTTOM_LEFT_THUMB", 2),
      {"DARK_OR_BRIGHT_FIELD",
       [](MyFrame& f) -> std::optional<std::string> {
         if (Histology(f) == nullptr || Histology(f)->imageTypeCombo == nullptr)
           return std::nullopt;
         // The position of the entry is saved, not its text, so reordering the entries of the box
         // changes what an existing file means.
         return FormatConfigNumber(Histology(f)->imageTypeCombo->GetSelection());
       },
       [](MyFrame& f, const std::string& value) {
         if (Histology(f) == nullptr || Histology(f)->imageTypeCombo == nullptr)
           return false;
         MyComboBox* choice = Histology(f)->imageTypeCombo;
         const std::optional<int> entry = ConfigInt(value);
         // With two entries, 0 and 1 are accepted, while 2 and the -1 saved for an empty selection
         // are skipped. The sign is tested first because the cast would turn a negative number
         // into a large one.
         if (entry && *entry >= 0 && static_cast<unsigned>(*entry) < choice->GetCount())
           choice->SetSelection(*entry);
         return true;
       }},
      HistologyText("COLOR_TO_GREY_VECTOR_R", &HistologyPanel::vectorRedText),
      HistologyText("COLOR_TO_GREY_VECTOR_G", &HistologyPanel::vectorGreenText),
      HistologyText("COLOR_TO_GREY_VECTOR_B", &HistologyPanel::vectorBlueText),
      // The box and the flag it mirrors; the axes themselves are drawn when an image is shown.
      {"SHOWING_AXIS",
       [](MyFrame& f) -> std::optional<std::string> {
         // While the box exists its state is what gets saved; the flag stands in only when there
         // is no box.
         if (f.viewPanel != nullptr && f.viewPanel->axisCheck != nullptr)
           return Switch(f.viewPanel->axisCheck->GetValue());
         return Switch(f.axisShown);
       },
       [](MyFrame& f, const std::string& value) {
         if (const std::optional<bool> on = ConfigSwitch(value)) {
           // The flag is set even without a box, so the value is not lost and the setter can
           // report success in both cases.
           f.axisShown = *on;
           if (f.viewPanel != nullptr && f.viewPanel->axisCheck != nullptr)
             f.viewPanel->axisCheck->SetValue(*on);
         }
         return true;
       }},
      PageKey("TAB_PROCESS", ID_SELECT_QCT_PANEL),
      PageKey("TAB_SEGMENT", ID_SELECT_SEGMENT_PANEL),
      PageKey("TAB_TILING", ID_SELECT_TILING_PANEL),
      PageKey("TAB_REGISTER", ID_SELECT_REGISTER_PANEL),
      PageKey("TAB_VIEW", ID_SELECT_VIEW_PANEL),
      PageKey("TAB_MEASURE", ID_SELECT_MEASURE_PANEL),
      PageKey("TAB_INFO", ID_SELECT_INFO_PANEL),
      PageKey("TAB_AI", ID_SELECT_AI_PANEL),
      PageKey("TAB_OUTPUT", ID_OUTPUT_PANEL),
      // The warning before image data leaves the machine goes off only on an explicit "0".
      {"SHOW_IMAGE_DATA_TRANSFER_WARNING",
       [](MyFrame& f) -> std::optional<std::string> { return Switch(f.showDataTransferWarning); },
       [](MyFrame& f, const std::string& value) {
         // ConfigSwitch is not used here because it would leave the current state for unknown
         // text. This comparison turns the warning on for an empty value, "00" or "false".
         f.showDataTransferWarning = value != "0";
         return true;
       }},
      SelectionKey("SELECTION_TOP", &MyFrame::upperNotebook),
      SelectionKey("SELECTION_BOTTOM", &MyFrame::lowerNotebook),
      {"LAST_FILE_EXTENSION", [](MyFrame& f) -> std::optional<std::string> { return f.lastFileExtension; },
       [](MyFrame& f, const std::string& value) {
         // Taken as it stands, including an empty value.
         f.lastFileExtension = value;
         return true;
       }},
  };
  return bindings;
}

// Returns the first exact match, or null for an unknown key. The pointer leads into the static
// table, so it stays valid after the call.
const KeyBinding* FindBinding(const std::string& key)
{
  for (const KeyBinding& b : Bindings())
    if (b.key == key)
      return &b;
  return nullptr;
}

// The file's lines, or nothing when it cannot be read.
std::optional<std::vector<ConfigLine>> ReadConfigurationLines(const std::string& path)
{
  if (path.empty())
    return std::nullopt;
  // Binary mode passes the bytes through unchanged; a carriage return left at the end of a line is
  // trimmed during parsing.
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string text(static_cast<size_t>(kMaxConfigurationBytes), '\0');
  in.read(text.data(), kMaxConfigurationBytes);
  // Reading a file shorter than the buffer sets the stream's fail state, so the byte count is used
  // and the state is not tested. A 3000-byte file leaves 3000 characters. An empty file gives an
  // empty list, which is different from the empty optional for a file that did not open.
  text.resize(static_cast<size_t>(in.gcount()));
  return ParseConfiguration(text);
}

}  // namespace

// True means that the key is known and the line was not refused, even if its value was only kept
// or did not parse. Lines are applied in file order, so for a repeated key a later usable value
// replaces an earlier one.
bool MyFrame::ApplyConfigurationLine(const ConfigLine& line, bool storedViewOnly)
{
  if (storedViewOnly && !IsStoredViewKey(line.key))
    return false;
  const KeyBinding* binding = FindBinding(line.key);
  if (binding == nullptr)
    return false;  // unknown keys are ignored
  if (line.key == "MONAI_URL" && !line.value.empty() && !IsHttpUrl(line.value)) {
    Print("", "", "init.ini: the server address is not an http or https address and is not used.", -1);
    return false;
  }
  // Kept under its key until the window is asked for its configuration. Once the control exists,
  // its own value takes precedence over the kept one.
  if (!binding->set || !binding->set(*this, line.value))
    configurationKept[line.key] = line.value;
  return true;
}

bool MyFrame::ReadConfiguration(bool storedViewOnly)
{
  std::string reason;
  // Checked before the file is opened, so nothing from a refused place is parsed. A missing file
  // passes this test and then fails quietly at opening, which is why a first start prints no
  // message.
  if (!configurationFile.empty() && !IsPrivateConfigLocation(configurationFile, reason)) {
    Print("", "", wxString::FromUTF8("init.ini is not read: " + reason + "."), -1);
    return false;
  }
  // False is returned only when there is nothing to read; an existing but empty file counts as
  // read.
  const std::optional<std::vector<ConfigLine>> lines = ReadConfigurationLines(configurationFile);
  if (!lines)
    return false;
  for (const ConfigLine& line : *lines)
    ApplyConfigurationLine(line, storedViewOnly);
  return true;
}

void MyFrame::ReadInit()
{
  // Without a readable file the steps below are skipped and the controls stay as they were
  // created.
  if (!ReadConfiguration(false))
    return;
  // The vector drag and the grey conversion start from the vector just read.
  if (histologyPanel != nullptr)
    histologyPanel->SetColourToGreyDirection(histologyPanel->VectorFieldDirection());
  SetPanels();
}

// Reads the file from disk again but applies only the stored view keys, so changes made in other
// controls since start-up survive. If the file cannot be read, storedView stays as it is.
void MyFrame::ReadInitView()
{
  ReadConfiguration(true);
}

// Yields one line per default entry, so a written file is complete and in a fixed order. Unknown
// keys found at reading are not part of it and disappear with the next write.
std::vector<ConfigLine> MyFrame::CurrentConfiguration()
{
  std::vector<ConfigLine> lines;
  for (const ConfigLine& entry : ConfigurationDefaults()) {
    const KeyBinding* binding = FindBinding(entry.key);
    std::optional<std::string> value;
    if (binding != nullptr && binding->get)
      value = binding->get(*this);
    // The order of choice is the live control, then the text kept at reading, then the default.
    // Asking the kept text first would undo what the user changed.
    if (!value) {
      auto kept = configurationKept.find(entry.key);
      value = kept != configurationKept.end() ? kept->second : entry.value;
    }
    if (entry.key == "MONAI_URL")
      value = StripUrlSecrets(*value);
    lines.push_back({entry.key, *value});
  }
  return lines;
}

// Returns true only when the file has been replaced. The three ways to fail, no path, a refused
// location and a failed write, each leave their text in error for the single message below.
bool MyFrame::WriteInit()
{
  std::string error;
  bool written = false;
  if (configurationFile.empty())
    error = "no configuration folder (HOME is not set)";
  else if (IsPrivateConfigLocation(configurationFile, error))
    written = WriteConfigurationFile(configurationFile, FormatConfiguration(CurrentConfiguration()), error);
  if (written) {
    // Cleared on success, so a later failure is reported again.
    configurationWriteFailureReported = false;
    return true;
  }
  // One message until a write succeeds again: a failing folder does not fill the pane.
  if (!configurationWriteFailureReported) {
    configurationWriteFailureReported = true;
    Print("", "", wxString::FromUTF8("The settings were not saved: " + error + "."), -1);
  }
  return false;
}
