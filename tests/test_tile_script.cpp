// The tile lists of the tile batch: one line per tile, three marker fields
// between the file name and the placement.
#include "TileScript.h"

#include <gtest/gtest.h>

TEST(TileScript, LinesFillTheirColumnsAndOnlyFullLinesCount)
{
  struct Case {
    std::string line;
    SectionRow row;
    bool complete;
  };
  const std::string folder = "/tiles/7/";
  for (const Case& c : {
           Case{"a.jpg,1,0,1,10.5,20,0.1,-3,4,0.9,0.02",
                {"2", "/tiles/7/a.jpg", "10.5", "20", "0.1", "-3", "4", "0.9", "0.02"}, true},
           // Fields past the eleventh are not read.
           Case{"b.jpg,0,0,0,1,2,3,4,5,6,7,extra", {"2", "/tiles/7/b.jpg", "1", "2", "3", "4", "5", "6", "7"}, true},
           // A name alone keeps the other cells (left empty here) and the defaults.
           Case{"c.jpg", {"2", "/tiles/7/c.jpg", "", "", "", "", "", "1", "0"}, false},
           Case{"d.jpg,1,1,1,5,6", {"2", "/tiles/7/d.jpg", "5", "6", "", "", "", "1", "0"}, false},
       }) {
    bool complete = !c.complete;
    EXPECT_EQ(TileScriptRow(c.line, 2, folder, complete), c.row) << c.line;
    EXPECT_EQ(complete, c.complete) << c.line;
  }
  EXPECT_EQ(TileScriptFolder("/data/10X/3/Polarised/data.txt"), "/data/10X/3/Polarised/");
}
