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

void MyFrame::OnToolsConverter(wxCommandEvent& /*event*/)
{
  // The window of an earlier call goes: only the newest one is kept and destroyed on close.
  if (converter != nullptr)
    converter->Destroy();
  converter = new Converter("Image set converter");
  converter->questions = &fileQuestions;
  BringToolWindowForward(converter);
  converter->outputPane = outputPane;
}

void MyFrame::OnToolsAverage(wxCommandEvent& /*event*/)
{
  if (averageImages != nullptr)
    averageImages->Destroy();
  averageImages = new AverageImages("Average Images");
  averageImages->questions = &fileQuestions;
  averageImages->Iconize(false);
  averageImages->SetFocus();
  averageImages->Raise();
  averageImages->SetSize(500, 150);
  if (!averageImages->IsShown())
    averageImages->Show();
  averageImages->outputPane = outputPane;
}

void MyFrame::PointMovieMakerAtView()
{
  if (movieMaker == nullptr)
    return;
  movieMaker->renderWindow = renderWindow[3];
  movieMaker->EmptyVectors();
}

void MyFrame::RecordScreenFrame()
{
  if (movieMaker != nullptr)
    movieMaker->doScreenRecording();
}
