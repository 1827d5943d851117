#pragma once
// The model picker: the AI page's model combo drops down this tree of the
// server catalogue. Groups hold model rows and option rows; an option row
// holds its choices, drawn with a radio mark. Choosing a model puts its label
// into the combo; choosing a choice makes it the option's value, remembered by
// option label across catalogue reloads.

#include <wx/combo.h>
#include <wx/dataview.h>

#include <functional>
#include <unordered_map>
#include <vector>

class DataViewTreePopup : public wxDataViewTreeCtrl, public wxComboPopup {
public:
  struct Node {
    wxString label;
    int kind = 0;  // 0 a model (and every choice), 1 an option
    std::vector<Node> choices;
    wxString selected;
  };
  struct Group {
    wxString name;
    std::vector<Node> nodes;
  };
  // Item data of every row.
  class RowData : public wxClientData {
  public:
    RowData(int kind, const wxString& optionLabel, const wxString& choiceValue)
        : kind(kind), optionLabel(optionLabel), choiceValue(choiceValue) {}
    int kind;  // 0 group, 1 model, 2 option, 3 choice
    wxString optionLabel;
    wxString choiceValue;
  };
  class CircleMarkRenderer;

  DataViewTreePopup() = default;
  ~DataViewTreePopup() override = default;

  // The combo-popup interface.
  void Init() override;
  bool Create(wxWindow* parent) override;
  wxWindow* GetControl() override { return this; }
  wxString GetStringValue() const override { return currentValue; }
  void OnPopup() override;
  wxSize GetAdjustedSize(int minWidth, int prefHeight, int maxHeight) override;

  // Replaces the catalogue groups and rebuilds the tree; chosen option values are kept.
  void SetGroups(const std::vector<Group>& newGroups);
  // The model the combo takes when the popup closes.
  void SetCurrentValue(const wxString& value) { currentValue = value; }
  const wxString& CurrentValue() const { return currentValue; }
  // The value of an option (chosen or from the catalogue); empty when unknown.
  wxString ChosenValue(const wxString& optionLabel) const;
  void ApplyOptionChoice(const wxString& optionLabel, const wxString& value);
  int PopupWidth() const { return popupWidth; }
  int CalcVisibleRowCount() const;
  int PopupHeight() const;

  static wxString EncodeChoiceRow(const wxString& optionLabel, const wxString& choice);
  // False for a text that is not a choice row.
  static bool DecodeChoiceRow(const wxString& text, wxString& optionLabel, wxString& choice, wxString& display);
  // Height of the popup for a number of visible rows.
  static int HeightForRows(int visibleRows, int rowHeight);
  // Whole lines a wheel event scrolls (negative: down); 0 when it is left to the toolkit.
  static int WheelLines(int rotation, int delta, int linesPerAction);

private:
  struct WxStringHash {
    size_t operator()(const wxString& s) const { return std::hash<std::wstring>()(s.ToStdWstring()); }
  };

  void BuildIfPossible();
  void AppendNode(const wxDataViewItem& parent, const Node& node);
  wxString CurrentOptionValue(const Node& node) const;
  void MeasurePopupWidth();
  // The height a row takes on screen, once the tree can tell it.
  void MeasureRowHeight();
  // The rows a user can see by scrolling, top to bottom.
  std::vector<wxDataViewItem> VisibleRows() const;
  void UpdatePopupHeight();
  void DisableHScrollGTK();
  void OnSelectionChanged(wxDataViewEvent& event);
  void OnActivated(wxDataViewEvent& event);
  void OnItemExpansionChanged(wxDataViewEvent& event);
  void OnMouseWheel(wxMouseEvent& event);
  RowData* RowOf(const wxDataViewItem& item) const;

  std::vector<Group> groups;
  bool hasData = false;
  bool built = false;
  wxString currentValue;
  std::unordered_map<wxString, wxString, WxStringHash> chosenValues;
  std::unordered_map<wxString, wxDataViewItem, WxStringHash> optionItems;
  int popupWidth = 128;
  int rowHeight = 22;
  bool wheelBound = false;
};
