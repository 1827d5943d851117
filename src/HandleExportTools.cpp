// Commands that open the export windows of the main window, and the hooks by
// which the 3D movie window follows the 3D view.

#include "Vexalo.h"

#include "AverageImages.h"
#include "Converter.h"
#include "MovieMaker.h"
#include "SliceMovieMaker.h"
#include "ToolWindows.h"

#include <vtkImageMapToColors.h>

void MyFrame::OnShowMovieMaker(wxCommandEvent& /*event*/)
{
  if (imageShown || colorImage)
    BringToolWindowForward(movieMaker);
}

void MyFrame::OnShowSliceMovieMaker1(wxCommandEvent& /*event*/) { ShowSliceMovieMakerOf(0); }
void MyFrame::OnShowSliceMovieMaker2(wxCommandEvent& /*event*/) { ShowSliceMovieMakerOf(1); }
void MyFrame::OnShowSliceMovieMaker3(wxCommandEvent& /*event*/) { ShowSliceMovieMakerOf(2); }

void MyFrame::ShowSliceMovieMakerOf(int v)
{
  if ((!imageShown && !colorImage) || sliceMovieMaker == nullptr)
    return;
  sliceMovieMaker->view = v;
  sliceMovieMaker->isRGB = colorImage;
  // Only the volume the movie is made of is held; the other would keep an old image alive.
  sliceMovieMaker->volumeRGB = colorImage ? imageRGB : nullptr;
  sliceMovieMaker->volume = colorImage ? nullptr : image;
  // The table the slice views colour grey values with, whichever colour scheme built it.
  vtkScalarsToColors* table = greyColorMap ? greyColorMap->GetLookupTable() : nullptr;
  sliceMovieMaker->lookupTable = table != nullptr ? table : static_cast<vtkScalarsToColors*>(lookupTable.GetPointer());
  BringToolWindowForward(sliceMovieMaker);
}

// Both windows are made once; closing them only hides them, and the next call
// brings the same window forward with what was typed into it.
void MyFrame::OnToolsConverter(wxCommandEvent& /*event*/)
{
  if (converter == nullptr) {
    converter = new Converter("Image set converter");
    converter->questions = &fileQuestions;
    converter->outputPane = outputPane;
  }
  BringToolWindowForward(converter);
}

void MyFrame::OnToolsAverage(wxCommandEvent& /*event*/)
{
  if (averageImages == nullptr) {
    averageImages = new AverageImages("Average Images");
    averageImages->questions = &fileQuestions;
    averageImages->outputPane = outputPane;
  }
  averageImages->Iconize(false);
  averageImages->SetFocus();
  averageImages->Raise();
  averageImages->SetSize(500, 150);
  if (!averageImages->IsShown())
    averageImages->Show();
}

void MyFrame::PointMovieMakerAtView(bool newViews)
{
  if (movieMaker == nullptr)
    return;
  movieMaker->renderWindow = renderWindow[3];
  // A fly-through path belongs to the view it was recorded in.
  if (newViews)
    movieMaker->EmptyVectors();
}

void MyFrame::RecordScreenFrame()
{
  if (movieMaker != nullptr)
    movieMaker->doScreenRecording();
}
