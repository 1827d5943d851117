/*
 * Checks a chosen snapshot name, completes it with the PNG extension where needed and returns the
 * path or the reason for refusal.
 */
#include "SnapshotNames.h"

#include <wx/filename.h>

SnapshotTarget SnapshotTargetFor(const wxString& chosen)
{
  SnapshotTarget target;
  target.path = chosen;
  const wxFileName name(chosen);
  // A path that ends in a separator has no name and is refused too.
  if (chosen.empty() || name.GetName().empty()) {
    target.problem = "Snapshot not saved: no file name given.";
    return target;
  }
  if (name.GetExt().empty()) {
    // "shot." has an empty extension: it becomes "shot.png", not "shot..png".
    target.path = chosen.EndsWith(".") ? chosen + "png" : chosen + ".png";
  } else if (name.GetExt().Lower() != "png") {
    target.problem = "Snapshot not saved: snapshots are PNG files, \"" + chosen + "\" is not.";
    return target;
  }
  target.ok = true;
  return target;
}
