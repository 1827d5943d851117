/*
 * Runs the given writer through WriteThroughTemporary, with a callback that both advances the
 * progress window and answers whether the writer should go on.
 */
#include "SaveWithCancel.h"

#include "CancelProgress.h"
#include "WindowYield.h"

#include <wx/filename.h>

WriteOutcome WriteWithCancel(wxWindow* parent, const std::string& path,
                             const std::function<bool(const std::string&, std::string&)>& write,
                             std::uint64_t expectedBytes, std::string& error)
{
  const wxString name = wxFileName(wxString::FromUTF8(path)).GetFullName();
  CancelProgress window(parent, "Saving", "Saving " + name, 100);
  const auto going = [&window](double share) {
    // The writer may take a while to reach its next question after a Cancel.
    if (window.Cancelled()) {
      YieldBetweenSteps();
      return false;
    }
    // A share of 0.5 shows 49 and a full share 99, so the bar, whose maximum is 100, is not filled
    // by the writer's progress alone.
    return window.Step(static_cast<int>(share * 99));
  };
  return WriteThroughTemporary(path, write, going, expectedBytes, error);
}

std::string SaveCancelledText(SavedAs what)
{
  return std::string("Saving cancelled; nothing was written and the ") + (what == SavedAs::Folder ? "folder" : "file") +
         " is as it was.";
}
