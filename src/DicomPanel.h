#pragma once
// A window that lists the DICOM series a finder has found in a folder: one
// tree entry per series with its file names beneath it, and a "Load" button.
// It only shows the series; nothing in it opens data.

#include <itkGDCMSeriesFileNames.h>

#include <wx/frame.h>
#include <wx/treectrl.h>

enum { ID_DICOM_SERIES_TREE = 17700 };

class DicomPanel : public wxFrame {
public:
  // The finder must already be pointed at the folder; the window is built and filled, not shown.
  DicomPanel(const wxString& title, itk::SmartPointer<itk::GDCMSeriesFileNames> seriesFinder);
  ~DicomPanel() override;

  void onActivate(wxTreeEvent& event);

private:
  itk::SmartPointer<itk::GDCMSeriesFileNames> finder;
};
