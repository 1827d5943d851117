/*
 * Fills a tree with groups, models, options and choices, draws it in a combo's popup and writes
 * the picked model back to the combo. SetGroups stores the data, and BuildIfPossible turns it into
 * rows once the control has its model, so data and window may come in either order. Each row
 * carries a RowData whose kind steers the selection and activation handlers. A choice row also
 * packs its option and value into its text, which is all the renderer gets to see. Chosen values
 * live in one map that the handlers write and the renderer reads for its radio marks. Whatever
 * changes the rows on show ends in UpdatePopupHeight, which fits the popup to them.
 */
#include "DataViewTreePopup.h"

#include <wx/dcclient.h>
#include <wx/renderer.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include <algorithm>
#include <functional>

namespace {

// Splits the fields of a choice row's text. An option label holding this character would shift the
// fields when DecodeChoiceRow reads them back.
const wxChar kSeparator = wxChar(0x1F);

}  // namespace

// Draws every row; choice rows get a radio mark before their text.
class DataViewTreePopup::CircleMarkRenderer : public wxDataViewCustomRenderer {
public:
  // The variant type must be the icon-and-text one, since that is what the tree's store hands out
  // for column 0.
  explicit CircleMarkRenderer(DataViewTreePopup* owner)
      : wxDataViewCustomRenderer("wxDataViewIconText", wxDATAVIEW_CELL_ACTIVATABLE, wxDVR_DEFAULT_ALIGNMENT),
        owner(owner)
  {
  }

  // Caches the decoded row for GetSize, Render and ActivateCell, which work on these members
  // alone. A text that is no choice row leaves both option fields empty, the sign of a plain row
  // for the other methods.
  bool SetValue(const wxVariant& value) override
  {
    wxDataViewIconText iconText;
    iconText << value;
    rawText = iconText.GetText();
    if (!DecodeChoiceRow(rawText, optionLabel, choiceValue, displayText)) {
      optionLabel.clear();
      choiceValue.clear();
      displayText = rawText;
    }
    return true;
  }

  bool GetValue(wxVariant& value) const override
  {
    // Hands back the encoded text, not the displayed one, so that a choice row stays decodable.
    value << wxDataViewIconText(rawText);
    return true;
  }

  wxSize GetSize() const override
  {
    wxClientDC dc(owner);
    dc.SetFont(owner->GetFont());
    const wxSize text = dc.GetTextExtent(displayText);
    if (optionLabel.empty() && choiceValue.empty())
      return text;
    // The mark is a square as high as the text but at least 12, and the gap is half the text
    // height, or 6 for text lower than 12. Text 16 high adds 16 + 8 = 24 to the width; text 10
    // high adds 12 + 6 = 18. Render repeats this sum, and the two must stay equal or the text is
    // cut off.
    const int mark = std::max(text.y, 12);
    const int gap = text.y >= 12 ? text.y / 2 : 6;
    return wxSize(text.x + mark + gap, mark);
  }

  bool Render(wxRect rect, wxDC* dc, int state) override
  {
    dc->SetFont(owner->GetFont());
    const wxSize text = dc->GetTextExtent(displayText);
    int x = rect.x;
    if (!optionLabel.empty() || !choiceValue.empty()) {
      const int side = std::max(text.y, 12);
      const int gap = text.y >= 12 ? text.y / 2 : 6;
      int flags = 0;
      // The mark is looked up at each drawing, so a changed choice needs just a repaint, not new
      // row texts.
      if (owner->ChosenValue(optionLabel) == choiceValue)
        flags |= wxCONTROL_CHECKED;
      if (state & wxDATAVIEW_CELL_SELECTED)
        flags |= wxCONTROL_SELECTED;
      wxRendererNative::Get().DrawRadioBitmap(owner, *dc, wxRect(x, rect.y + (rect.height - side) / 2, side, side),
                                              flags);
      x += side + gap;
    }
    dc->SetTextForeground(owner->GetForegroundColour());
    dc->DrawText(displayText, x, rect.y + (rect.height - text.y) / 2);
    return true;
  }

  bool ActivateCell(const wxRect&, wxDataViewModel*, const wxDataViewItem&, unsigned int,
                    const wxMouseEvent*) override
  {
    // Returning false leaves group, model and option rows to the tree's own activation event.
    if (optionLabel.empty() && choiceValue.empty())
      return false;
    owner->ApplyOptionChoice(optionLabel, choiceValue);
    return true;
  }

private:
  DataViewTreePopup* owner;
  wxString rawText, displayText, optionLabel, choiceValue;
};

// ---------------------------------------------------------------------------

wxString DataViewTreePopup::EncodeChoiceRow(const wxString& optionLabel, const wxString& choice)
{
  wxString text;
  // The choice is written twice, first as the value and then as the text on show: option "a" with
  // choice "b" gives the mark, a, b, b with a separator between them.
  text << kSeparator << "C" << kSeparator << optionLabel << kSeparator << choice << kSeparator << choice;
  return text;
}

bool DataViewTreePopup::DecodeChoiceRow(const wxString& text, wxString& optionLabel, wxString& choice,
                                        wxString& display)
{
  // The length test comes first, so that indexes 0 to 2 exist when they are compared.
  if (text.length() <= 2 || text[0] != kSeparator || text[1] != 'C' || text[2] != kSeparator)
    return false;
  size_t position = 3;
  // Reads up to the next separator and steps past it. Without one it takes the rest and parks at
  // the end of the text, so later fields come out empty instead of out of range.
  auto readField = [&]() {
    const size_t next = text.find(kSeparator, position);
    wxString field = text.substr(position, next == wxString::npos ? wxString::npos : next - position);
    position = next == wxString::npos ? text.length() : next + 1;
    return field;
  };
  optionLabel = readField();
  choice = readField();
  // The last field takes all that remains, separators included.
  display = text.substr(position);
  return true;
}

// With rows 22 high, 5 visible rows give 5 * 22 + 4 = 114, one row is raised to the minimum of 70,
// and 20 rows are held at 200. A row height under 16 is counted as 22. The minimum is applied last
// and so wins over the 200, though rows of up to 64, the tallest MeasureRowHeight accepts, keep it
// at 196 or less.
int DataViewTreePopup::HeightForRows(int visibleRows, int rowHeight)
{
  const int rows = std::max(visibleRows, 1);
  const int unit = rowHeight < 16 ? 22 : rowHeight;
  const int minimum = rowHeight < 16 ? 70 : 3 * rowHeight + 4;
  return std::max(std::min(rows * unit + 4, 200), minimum);
}

int DataViewTreePopup::WheelLines(int rotation, int delta, int linesPerAction)
{
  if (rotation == 0 || delta == 0)
    return 0;
  int steps = rotation / delta;
  // Turns smaller than one notch still move one step, and the sign flips: rotation 120 with delta
  // 120 and 3 lines per action gives -3, towards the top, while rotation -40 gives 3, towards the
  // end.
  int lines = steps == 0 ? (rotation < 0 ? 1 : -1) : -steps;
  return lines * (linesPerAction <= 0 ? 1 : linesPerAction);
}

// ---------------------------------------------------------------------------

void DataViewTreePopup::Init()
{
  // Groups and choices set before this call are lost, so SetGroups has to come after it.
  groups.clear();
  currentValue.clear();
  chosenValues.clear();
  optionItems.clear();
  hasData = false;
  built = false;
  popupWidth = 280;
  rowHeight = 22;
}

bool DataViewTreePopup::Create(wxWindow* parent)
{
  const bool created =
      wxDataViewTreeCtrl::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxDV_SINGLE | wxDV_NO_HEADER | wxBORDER_SIMPLE);
  if (!created)
    return false;
  DisableHScrollGTK();
  // Repeated once pending events are handled, for the case that the scrolled window is not yet in
  // place or is set up again after creation.
  CallAfter([this] { DisableHScrollGTK(); });
  // The tree control makes its own column on creation; it is replaced so that every row goes
  // through CircleMarkRenderer. The width of 80 holds until MeasurePopupWidth sets another.
  ClearColumns();
  AppendColumn(new wxDataViewColumn(wxEmptyString, new CircleMarkRenderer(this), 0, 80, wxALIGN_NOT,
                                    wxDATAVIEW_COL_RESIZABLE));
  Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &DataViewTreePopup::OnActivated, this);
  Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &DataViewTreePopup::OnSelectionChanged, this);
  Bind(wxEVT_DATAVIEW_ITEM_EXPANDED, &DataViewTreePopup::OnItemExpansionChanged, this);
  Bind(wxEVT_DATAVIEW_ITEM_COLLAPSED, &DataViewTreePopup::OnItemExpansionChanged, this);
  // Shows groups that were set before the window existed.
  BuildIfPossible();
  return true;
}

// The chosen values are left alone, while the option items are dropped because the rebuild deletes
// the rows they point to.
void DataViewTreePopup::SetGroups(const std::vector<Group>& newGroups)
{
  groups = newGroups;
  hasData = true;
  built = false;
  optionItems.clear();
  BuildIfPossible();
}

wxString DataViewTreePopup::ChosenValue(const wxString& optionLabel) const
{
  auto found = chosenValues.find(optionLabel);
  return found != chosenValues.end() ? found->second : wxString();
}

// A remembered, non-empty choice comes first, then the catalogue's selected value, then the first
// choice. With "a" selected and "b" remembered the result is "b"; with neither it is the first
// choice's label, or empty if there are no choices.
wxString DataViewTreePopup::CurrentOptionValue(const Node& node) const
{
  wxString value = node.selected;
  auto found = chosenValues.find(node.label);
  if (found != chosenValues.end() && !found->second.empty())
    value = found->second;
  if (value.empty() && !node.choices.empty())
    value = node.choices.front().label;
  return value;
}

void DataViewTreePopup::BuildIfPossible()
{
  // Makes repeated calls cheap: only the first call after SetGroups, with a model present, does
  // the work.
  if (!hasData || built || GetModel() == nullptr)
    return;
  DeleteAllItems();
  optionItems.clear();
  for (const Group& group : groups) {
    // The tree owns the RowData given to it, so deleting the items frees it, and a pointer from
    // RowOf must not be kept across a rebuild.
    const wxDataViewItem row =
        AppendContainer(wxDataViewItem(nullptr), group.name, -1, -1, new RowData(0, wxString(), wxString()));
    for (const Node& node : group.nodes)
      AppendNode(row, node);
    Collapse(row);
  }
  MeasurePopupWidth();
  MeasureRowHeight();
  UpdatePopupHeight();
  built = true;
}

void DataViewTreePopup::MeasureRowHeight()
{
  // Before the tree has been laid out on screen the toolkit may report a row
  // thousands of pixels high, or none; such a measure is no row height (the
  // popup would grow that tall), and the last good one is kept.
  constexpr int kTallestRow = 64;
  const auto plausible = [](int height) { return height >= 8 && height <= kTallestRow; };
  wxDataViewTreeStore* store = GetStore();
  // An empty tree has nothing to measure, so the height known so far stays.
  if (store == nullptr || store->GetChildCount(wxDataViewItem(nullptr)) == 0)
    return;
  const wxDataViewItem first = store->GetNthChild(wxDataViewItem(nullptr), 0);
  // The distance from one top row to the next is what a row takes, spacing
  // included; a row's own rectangle is only its cell and may be shorter.
  if (store->GetChildCount(wxDataViewItem(nullptr)) > 1) {
    const wxRect a = GetItemRect(first), b = GetItemRect(store->GetNthChild(wxDataViewItem(nullptr), 1));
    if (a.height > 0 && b.height > 0 && plausible(b.y - a.y)) {
      rowHeight = b.y - a.y;
      return;
    }
  }
#ifdef __WXGTK__
  // Asking for the area makes sense only once the widget is realized. The background area is used
  // because it covers the whole row, where the cell's rectangle may leave out spacing.
  if (GtkWidget* view = GtkGetTreeView(); view != nullptr && gtk_widget_get_realized(view)) {
    GtkTreePath* path = gtk_tree_path_new_first();
    GdkRectangle area{};
    gtk_tree_view_get_background_area(GTK_TREE_VIEW(view), path, nullptr, &area);
    gtk_tree_path_free(path);
    if (plausible(area.height)) {
      rowHeight = area.height;
      return;
    }
  }
#endif
  const wxRect rect = GetItemRect(first);
  if (plausible(rect.height))
    rowHeight = rect.height;
}

void DataViewTreePopup::AppendNode(const wxDataViewItem& parent, const Node& node)
{
  if (node.kind == 0) {
    AppendItem(parent, node.label, -1, new RowData(1, wxString(), wxString()));
    return;
  }
  const wxString value = CurrentOptionValue(node);
  // Recording the shown value gives the renderer something to compare with before any click. It
  // also means that on a later reload this value, unless empty, goes before the catalogue's
  // selected one.
  chosenValues[node.label] = value;
  const wxDataViewItem row = AppendContainer(parent, node.label + ": " + value, -1, -1,
                                             new RowData(2, node.label, wxString()));
  // Keyed by label: two options of the same label share one value, and only the row added last has
  // its text updated.
  optionItems[node.label] = row;
  for (const Node& choice : node.choices)
    AppendItem(row, EncodeChoiceRow(node.label, choice.label), -1, new RowData(3, node.label, choice.label));
  Collapse(row);
}

void DataViewTreePopup::MeasurePopupWidth()
{
  int widest = 0;
  {
    // The text is measured without a choice's radio mark or the tree's indentation, which have to
    // fit into the 64 added below.
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    auto measure = [&](const wxString& text) { widest = std::max(widest, dc.GetTextExtent(text).x); };
    for (const Group& group : groups) {
      measure(group.name);
      for (const Node& node : group.nodes) {
        if (node.kind == 0) {
          measure(node.label);
          continue;
        }
        measure(node.label + ": " + CurrentOptionValue(node));
        for (const Node& choice : node.choices)
          measure(choice.label);
      }
    }
  }
  // A widest text of 300 gives 364. The limits of 128 and 950 bind the text only: a wider combo
  // still widens the popup.
  popupWidth = groups.empty() ? 128 : std::max(128, std::min(widest + 64, 950));
  if (m_combo != nullptr) {
    popupWidth = std::max(popupWidth, m_combo->GetSize().x);
    m_combo->SetPopupMinWidth(popupWidth);
  }
  if (GetColumnCount() > 0)
    GetColumn(0)->SetWidth(popupWidth);
}

int DataViewTreePopup::CalcVisibleRowCount() const
{
  // Counts rows whose parents are all open, whether or not they are scrolled into view.
  return static_cast<int>(VisibleRows().size());
}

int DataViewTreePopup::PopupHeight() const
{
  return HeightForRows(CalcVisibleRowCount(), rowHeight);
}

void DataViewTreePopup::UpdatePopupHeight()
{
  if (m_combo == nullptr || GetModel() == nullptr)
    return;
  MeasureRowHeight();
  const int height = PopupHeight();
  // The limit serves the next opening; a popup already on screen has to be resized by hand as
  // well, outer window first, since the tree then takes its client size.
  m_combo->SetPopupMaxHeight(height);
  if (m_combo->IsPopupShown()) {
    wxWindow* window = m_combo->GetPopupWindow();
    if (window != nullptr) {
      window->SetSize(window->GetSize().x, height);
      SetSize(window->GetClientSize());
      window->Layout();
      window->Refresh();
    }
  }
  Refresh();
}

wxSize DataViewTreePopup::GetAdjustedSize(int minWidth, int /*prefHeight*/, int maxHeight)
{
  BuildIfPossible();
  // The space the combo offers has the last word on height, even below the minimum of
  // HeightForRows.
  return wxSize(std::max(popupWidth, minWidth), std::min(PopupHeight(), maxHeight));
}

void DataViewTreePopup::OnPopup()
{
  // Bound when the picker first opens: bound when the tree was made, the
  // handler never saw a wheel event, as the combo's own set-up takes them first.
  if (!wheelBound) {
    Bind(wxEVT_MOUSEWHEEL, &DataViewTreePopup::OnMouseWheel, this);
    wheelBound = true;
  }
  BuildIfPossible();
  // With nothing selected, a click on the row picked last time counts as a selection change again.
  UnselectAll();
  SetFocus();
  UpdatePopupHeight();
  DisableHScrollGTK();
  // A tree shown for the first time can tell its row height only once it is
  // laid out; the height is measured again then.
  CallAfter([this] { UpdatePopupHeight(); });
}

// One click may arrive here through the renderer, the selection and the activation; setting the
// same value again does no harm. The value is kept even when the option has no row at present.
void DataViewTreePopup::ApplyOptionChoice(const wxString& optionLabel, const wxString& value)
{
  chosenValues[optionLabel] = value;
  auto found = optionItems.find(optionLabel);
  if (found != optionItems.end() && found->second.IsOk())
    SetItemText(found->second, optionLabel + ": " + value);
  Refresh();
}

DataViewTreePopup::RowData* DataViewTreePopup::RowOf(const wxDataViewItem& item) const
{
  if (!item.IsOk())
    return nullptr;
  return dynamic_cast<RowData*>(const_cast<DataViewTreePopup*>(this)->GetItemData(item));
}

void DataViewTreePopup::OnSelectionChanged(wxDataViewEvent& event)
{
  // Clearing the selection can report an item that is not valid, for which RowOf gives null.
  RowData* row = RowOf(event.GetItem());
  if (row == nullptr)
    return;
  if (row->kind == 1) {
    // Selecting a model fills the combo but leaves the popup open; activating it is what closes
    // the popup.
    currentValue = GetItemText(event.GetItem());
    if (m_combo != nullptr)
      m_combo->SetValue(currentValue);
  } else if (row->kind == 3) {
    ApplyOptionChoice(row->optionLabel, row->choiceValue);
  }
}

void DataViewTreePopup::OnActivated(wxDataViewEvent& event)
{
  const wxDataViewItem item = event.GetItem();
  RowData* row = RowOf(item);
  if (row == nullptr)
    return;
  switch (row->kind) {
  case 1:
    currentValue = GetItemText(item);
    if (m_combo != nullptr) {
      m_combo->SetValue(currentValue);
      Dismiss();
    }
    break;
  case 3: ApplyOptionChoice(row->optionLabel, row->choiceValue); break;
  // Groups and options have no value to pick, so activating them opens or closes them.
  default:
    if (IsExpanded(item))
      Collapse(item);
    else
      Expand(item);
    UpdatePopupHeight();
  }
}

void DataViewTreePopup::OnItemExpansionChanged(wxDataViewEvent& event)
{
  // Put off until the event is done, so that VisibleRows sees the new state of the row.
  CallAfter([this] { UpdatePopupHeight(); });
  event.Skip();
}

std::vector<wxDataViewItem> DataViewTreePopup::VisibleRows() const
{
  auto* self = const_cast<DataViewTreePopup*>(this);
  std::vector<wxDataViewItem> rows;
  wxDataViewTreeStore* store = self->GetStore();
  if (store == nullptr)
    return rows;
  // Goes down only into open containers, so an open option inside a closed group adds nothing. Two
  // groups, the first open with three closed nodes, give five rows, in the order they stand on
  // screen.
  const std::function<void(const wxDataViewItem&)> walk = [&](const wxDataViewItem& parent) {
    const int count = static_cast<int>(store->GetChildCount(parent));
    for (int i = 0; i < count; ++i) {
      const wxDataViewItem row = store->GetNthChild(parent, static_cast<unsigned>(i));
      rows.push_back(row);
      if (store->IsContainer(row) && self->IsExpanded(row))
        walk(row);
    }
  };
  walk(wxDataViewItem(nullptr));
  return rows;
}

void DataViewTreePopup::OnMouseWheel(wxMouseEvent& event)
{
  const int lines = WheelLines(event.GetWheelRotation(), event.GetWheelDelta(), event.GetLinesPerAction());
  if (lines == 0) {
    // Passes the event on, so the toolkit can handle a wheel event without a step here.
    event.Skip();
    return;
  }
  // The list scrolls by bringing the row that many lines on into view: the
  // window's own line scrolling does not move the toolkit's tree.
  const std::vector<wxDataViewItem> rows = VisibleRows();
  const int top = static_cast<int>(std::find(rows.begin(), rows.end(), GetTopItem()) - rows.begin());
  const int perPage = std::max(GetCountPerPage(), 1);
  // A top item that is not among the rows gives an index equal to their count, and nothing is
  // scrolled.
  if (rows.empty() || top >= static_cast<int>(rows.size()))
    return;
  const int last = static_cast<int>(rows.size()) - 1;
  // Downwards the target is counted from the last row on the page, upwards from the first, as only
  // a row outside the page makes the tree move. With top row 4 and 8 rows a page, 3 lines bring
  // row 14 into view and -3 lines row 1, both held within the list.
  const int target = lines > 0 ? std::min(top + perPage - 1 + lines, last) : std::max(top + lines, 0);
  EnsureVisible(rows[static_cast<std::size_t>(target)]);
}

void DataViewTreePopup::DisableHScrollGTK()
{
#ifdef __WXGTK__
  GtkWidget* widget = static_cast<GtkWidget*>(GetHandle());
  // The handle of the data-view control is itself the scrolled window.
  while (widget != nullptr && !GTK_IS_SCROLLED_WINDOW(widget))
    widget = gtk_widget_get_parent(widget);
  // The climb ends on null if no scrolled window is found, and then nothing is changed.
  if (widget != nullptr)
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widget), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
#endif
}
