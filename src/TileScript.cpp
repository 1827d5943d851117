/*
 * Turns one comma-separated line of a tile list into a section table row, and finds the folder put
 * before its file name.
 */
#include "TileScript.h"

SectionRow TileScriptRow(const std::string& line, int index, const std::string& folder, bool& complete)
{
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() < 11) {
    const size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  SectionRow row;
  row[0] = std::to_string(index);
  row[1] = folder + fields[0];
  row[7] = "1";
  // Columns 7 and 8 keep these defaults when the line ends early; fields 10 and 11 overwrite them.
  row[8] = "0";
  // Fields 2 to 4 are markers the table has no column for; 5 to 11 go to columns 2 to 8.
  for (size_t f = 4; f < fields.size(); ++f)
    row[f - 2] = fields[f];
  complete = fields.size() >= 11;
  return row;
}

std::string TileScriptFolder(const std::string& listPath)
{
  const size_t slash = listPath.find_last_of('/');
  // The slash is kept for joining: "a/b.txt" gives "a/".
  return slash == std::string::npos ? std::string("./") : listPath.substr(0, slash + 1);
}
