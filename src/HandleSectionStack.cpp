// Main-window side of the section stack: applying the pair registrations that
// the registration threads left in the work folder.

#include "Vexalo.h"

#include "HistologyPanel.h"
#include "Messages.h"
#include "MyClasses.h"

#include <cstdlib>
#include <iostream>
#include <memory>

void MyFrame::ApplyRigidRegistrations()
{
  if (histologyPanel == nullptr || !imageRGB) {
    Print("", "", "No histology stack loaded", -1);
    return;
  }
  // A typed-over "Levels:" entry that is no whole number of at least 1 falls
  // back to the nearest neighbour only, so every section still gets a transform.
  long levels = 0;
  if (!histologyPanel->rigidLevelsCombo->GetValue().ToLong(&levels) || levels < 1)
    levels = 1;
  int missing = 0;
  {
    std::unique_ptr<wxStreamToRichTextRedirector> redirect;
    if (histologyPanel->logTarget != nullptr)
      redirect = std::make_unique<wxStreamToRichTextRedirector>(histologyPanel->logTarget, std::cout);
    missing = histologyPanel->CalcTransformsAll(imageRGB, static_cast<int>(levels));
  }
  if (missing > 0)
    Print("", "", wxString::Format("%d pair transforms could not be read; those pairs were left out", missing), -1);
  histologyPanel->SetAllTransformations();
  // The slices move to their new transforms, so the views and a later export
  // pair each picture with the transform it shows.
  if (!ReformatHistologyStack()) {
    OpenImageRGB(Rebuild::DropMask | Rebuild::DropSurfaces);
  }
  Render();
}
