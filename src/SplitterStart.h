#pragma once
// A splitter whose lower pane is to keep its height (the output pane, the
// lower tool pages) while the window is laid out through a size too small to
// hold it: under a window manager the main window's panels may be given no
// size at all for a moment while it is shown and the command line's file is
// opened, and the lower pane, pushed to its least height then, would stay
// that small, since the upper pane takes all the growth after. Once the
// splitter is tall enough again, the lower pane gets back the height it had
// (the one it was split with at first, later the one the user left it at).
#include <wx/splitter.h>

#include <algorithm>
#include <memory>

// `lowerHeight`: the lower pane's height at first; `upperAtLeast`: the least
// height of the upper pane for the splitter to count as tall enough.
inline void KeepLowerPaneHeight(wxSplitterWindow* splitter, int lowerHeight, int upperAtLeast)
{
  if (splitter == nullptr)
    return;
  struct Kept {
    int lower = 0;         // measured as the splitter's height less the sash position
    int height = 0;        // the last height tall enough
    bool squeezed = true;  // not tall enough since it was last placed
  };
  auto kept = std::make_shared<Kept>();
  kept->lower = lowerHeight;
  splitter->Bind(wxEVT_SIZE, [splitter, upperAtLeast, kept](wxSizeEvent& event) {
    event.Skip();
    const int height = event.GetSize().y;
    // The sash still stands where the last size put it, or where the user left it.
    if (!kept->squeezed && splitter->IsSplit())
      kept->lower = std::max(1, kept->height - splitter->GetSashPosition());
    if (height < kept->lower + upperAtLeast) {
      kept->squeezed = true;
      return;
    }
    kept->height = height;
    if (!kept->squeezed)
      return;
    kept->squeezed = false;
    // After the splitter's own handling of this size, which moves the sash by its gravity.
    const int lower = kept->lower;
    splitter->CallAfter([splitter, lower] {
      if (splitter->IsSplit() && splitter->GetSplitMode() == wxSPLIT_HORIZONTAL)
        splitter->SetSashPosition(splitter->GetClientSize().y - lower);
    });
  });
}
