// The file a snapshot goes to.
#include "SnapshotNames.h"

#include <gtest/gtest.h>

namespace {

TEST(SnapshotNames, ExtensionIsAddedOrComparedWithoutCase)
{
  struct Case {
    const char* chosen;
    bool ok;
    const char* path;
  };
  const Case cases[] = {
      {"/tmp/shot.png", true, "/tmp/shot.png"},
      {"/tmp/shot.PNG", true, "/tmp/shot.PNG"},
      {"/tmp/shot.Png", true, "/tmp/shot.Png"},
      {"/tmp/shot", true, "/tmp/shot.png"},
      {"/tmp/shot.", true, "/tmp/shot.png"},
      // A dot in a folder name is not an extension.
      {"/tmp/a.b/shot", true, "/tmp/a.b/shot.png"},
      {"/tmp/shot.jpg", false, "/tmp/shot.jpg"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    const SnapshotTarget target = SnapshotTargetFor(c.chosen);
    EXPECT_EQ(target.ok, c.ok);
    EXPECT_EQ(target.path, c.path);
    EXPECT_EQ(target.problem.empty(), c.ok);
  }
}

}  // namespace
