/*
 * Builds a window around a tree in one pass: the constructor takes over the finder, asks
 * ListDicomSeries for its series, prints their identifiers to standard output and adds them with
 * their file names to the tree. Only then are selection events bound, so filling the tree calls no
 * handler. The panel's sizer is set last, once every row is in it.
 */
#include "DicomPanel.h"

#include "DicomSeries.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <iostream>
#include <utility>

DicomPanel::DicomPanel(const wxString& title, itk::SmartPointer<itk::GDCMSeriesFileNames> seriesFinder)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(500, 500),
              wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX | wxSTAY_ON_TOP),
      finder(std::move(seriesFinder))
{
  auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->AddSpacer(10);

  // The root stays hidden and the tree draws no expand buttons.
  auto* tree = new wxTreeCtrl(panel, ID_DICOM_SERIES_TREE, wxDefaultPosition, wxSize(470, 200), wxTR_HIDE_ROOT);
  const wxTreeItemId root = tree->AddRoot("invisible root");
  // Reads through the member: the parameter was moved from in the initialiser list and no longer
  // holds the finder.
  const DicomSeriesList list = ListDicomSeries(*finder);
  if (!list.uids.empty())
    std::cout << "The directory: " << "Contains the following DICOM Series: " << std::endl;
  // uids and files run in step: entry i of one belongs to entry i of the other.
  for (size_t i = 0; i < list.uids.size(); ++i) {
    std::cout << list.uids[i] << std::endl;
    const wxTreeItemId series = tree->AppendItem(root, wxString::FromUTF8(list.uids[i]));
    for (const std::string& file : list.files[i])
      tree->AppendItem(series, wxString::FromUTF8(file));
  }
  Bind(wxEVT_TREE_SEL_CHANGED, &DicomPanel::onActivate, this, ID_DICOM_SERIES_TREE);

  auto* treeRow = new wxBoxSizer(wxHORIZONTAL);
  treeRow->Add(tree, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
  column->Add(treeRow, 0, wxLEFT, 5);
  column->AddSpacer(10);

  auto* load = new wxButton(panel, wxID_ANY, "Load", wxDefaultPosition, wxSize(75, -1));
  load->SetToolTip(_("Load directory"));
  auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
  buttonRow->Add(load, 0, wxLEFT, 5);
  column->Add(buttonRow, 0, wxLEFT, 5);
  column->AddSpacer(10);
  panel->SetSizer(column);
}

DicomPanel::~DicomPanel() = default;

void DicomPanel::onActivate(wxTreeEvent& /*event*/) {}
