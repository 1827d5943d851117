// Numbering of the screen snapshots: the first free name in the folder.
#include "ScreenSnapshot.h"

#include <wx/filename.h>

#include <gtest/gtest.h>

#include <set>

namespace {

// Joins with the platform's own separator; the set lookup below compares whole strings, so a path
// spelt differently would count as free.
wxString In(const wxString& folder, const char* name)
{
  return folder + wxFileName::GetPathSeparator() + name;
}

}  // namespace

TEST(ScreenSnapshot, FirstFreeNumberIsTaken)
{
  const wxString folder = "/tmp/shots";
  struct Case {
    std::set<wxString> existing;
    const char* expected;
  };
  // With 0 and 2 taken the answer is 1: the lowest gap, not one past the highest.
  const Case cases[] = {
      {{}, "0.bmp"},
      {{In(folder, "0.bmp"), In(folder, "1.bmp")}, "2.bmp"},
      {{In(folder, "0.bmp"), In(folder, "2.bmp")}, "1.bmp"},
  };
  for (const Case& c : cases) {
    const wxString path = NextScreenSnapshotPath(folder, [&](const wxString& p) { return c.existing.count(p) > 0; });
    EXPECT_EQ(path, In(folder, c.expected));
  }
}

TEST(ScreenSnapshot, NoFolderOrNoFreeNameGivesNothing)
{
  // Every name is free here, so only the empty folder can explain the empty result.
  EXPECT_TRUE(NextScreenSnapshotPath("", [](const wxString&) { return false; }).empty());
  // Every name is taken, so the search must be bounded or this call would never return.
  EXPECT_TRUE(NextScreenSnapshotPath("/tmp/full", [](const wxString&) { return true; }).empty());
}
