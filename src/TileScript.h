#pragma once
// The tile list of a tile folder ("data.txt"): one tile per line, fields
// separated by commas: the image name relative to the folder, three marker
// fields, then centre x and y, rotation, translation x and y, slope and
// intercept.

#include "SectionListFile.h"

#include <string>

// The table row of one line: "Nr" from `index`, "Filename" = folder + field 1,
// "Slope" "1" and "Intercept" "0" unless the line gives them, fields 5 to 11
// as text; cells of fields the line does not reach stay empty (the table keeps
// what it had there). `complete` tells whether the line reached field 11.
SectionRow TileScriptRow(const std::string& line, int index, const std::string& folder, bool& complete);

// The folder of a tile list path: the path without its file name, ending in "/".
std::string TileScriptFolder(const std::string& listPath);
