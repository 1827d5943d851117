// Commands that bring the help and tool windows of the main window to the front.
#include "Vexalo.h"

#include "About.h"
#include "Acknowledgments.h"
#include "Controls.h"
#include "Settings.h"
#include "ToolWindows.h"

void MyFrame::OnAbout(wxCommandEvent& /*event*/)
{
  BringToolWindowForward(about);
}

void MyFrame::OnControls(wxCommandEvent& /*event*/)
{
  BringToolWindowForward(controls);
}

void MyFrame::OnAcknowledgments(wxCommandEvent& /*event*/)
{
  BringToolWindowForward(acknowledgments);
}

void MyFrame::OnShowSettings(wxCommandEvent& /*event*/)
{
  BringToolWindowForward(settings);
}
