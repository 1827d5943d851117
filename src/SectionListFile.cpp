/*
 * Converts list-file text and folder contents to table rows, and rows back to list lines, without
 * touching the table itself. List text goes through ListLines and SplitListLine to RowOfListLine
 * or GridRowsOfListLines; a scan's FolderListing goes to FolderRows or TileFolderRows. For the
 * raster forms the position in the list decides the place on the raster, so names have to be
 * sorted before the rows are built.
 */
#include "SectionListFile.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

// "a.bmp,,5" gives "a.bmp", "" and "5". An empty line still gives one empty field, so callers read
// element 0 without a check. Whatever follows an eighth comma is dropped.
std::vector<std::string> SplitListLine(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() < 8) {
    const size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

// Empty lines in the middle are kept, as they count for raster positions: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> ListLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string ListLineOfRow(const SectionRow& row, const std::string& folder) {
  // A name outside the list's folder is kept whole, so it still points at
  // its section.
  const std::string& name = row[1];
  // With the folder "/d/" the name "/d/s1.p.bmp" is written as "s1.p.bmp". Cell 0, the row number,
  // is left out, since a load numbers the rows anew.
  std::string line = name.compare(0, folder.size(), folder) == 0 ? name.substr(folder.size()) : name;
  for (int c = 2; c <= 8; ++c) line += "," + row[c];
  return line + "\n";
}

SectionRow RowOfListLine(const std::string& line, int index, const std::string& folder) {
  SectionRow row;
  const auto fields = SplitListLine(line);
  row[0] = std::to_string(index);
  row[1] = folder + fields[0];
  // The defaults go in before the fields are copied, so a line that stops early keeps them, while
  // a field that is present but empty overwrites them with empty text.
  row[7] = "1";
  row[8] = "0";
  // Field f lands in cell f + 1, because cell 0 holds the number. The limit of eight fields keeps
  // the last one, f = 7, within the nine cells.
  for (size_t f = 1; f < fields.size(); ++f) row[f + 1] = fields[f];
  return row;
}

std::vector<SectionRow> GridRowsOfListLines(const std::vector<std::string>& lines,
                                            const std::string& folder, const TileRaster& raster) {
  std::vector<SectionRow> rows;
  // One cell per line, blank names included, so that cells[i] belongs to lines[i]. Row numbers
  // come from rows.size() instead and have no gaps.
  const auto cells = RasterWalk(static_cast<int>(lines.size()), raster.tilesX);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string name = SplitListLine(lines[i])[0];
    if (name.empty()) continue;
    const float c = static_cast<float>(cells[i].column), r = static_cast<float>(cells[i].row);
    // With border 10, separation 100 and offset 2, column 3 of row 1 gives tx = 10 + 300 + 2 =
    // 312; the row stores -312 as its translation.
    const float tx = raster.borderX + c * raster.separationX + r * raster.offsetX;
    const float ty = raster.borderY + r * raster.separationY + c * raster.offsetY;
    SectionRow row;
    row[0] = std::to_string(rows.size());
    row[1] = folder + name;
    row[5] = FixedText(-tx);
    row[6] = FixedText(-ty);
    // The centre of rotation lies half a tile in from the corner, as for the
    // folder scan and the raster reset.
    row[2] = FixedText(static_cast<float>(raster.halfTileX + static_cast<double>(tx)));
    row[3] = FixedText(static_cast<float>(raster.halfTileY + static_cast<double>(ty)));
    rows.push_back(row);
  }
  return rows;
}

int SurplusRowsToDelete(int tableRows, int filled) {
  return std::max(tableRows - filled, 0);
}

bool NumericStem(const std::string& stem, int& number) {
  // Ten digits at most keep the sum below within a long long; the INT_MAX test then narrows it.
  // Eleven characters are refused even when the extra ones are leading zeros. `number` is left
  // alone on failure.
  if (stem.empty() || stem.size() > 10) return false;
  long long value = 0;
  for (char ch : stem) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  if (value > INT_MAX) return false;
  number = static_cast<int>(value);
  return true;
}

// A name that is just ".p.bmp" also gives an empty stem, which NumericStem rejects, so sorting
// treats it as non-numeric.
std::string PyramidStem(const std::string& name) {
  static const std::string suffix = ".p.bmp";
  if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::string();
  return name.substr(0, name.size() - suffix.size());
}

std::string TileStem(const std::string& name) {
  return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
}

void SortSectionNames(std::vector<std::string>& names, StemKind kind) {
  std::sort(names.begin(), names.end());
  // Numeric names are put in numeric order within each run between two
  // non-numeric names, which never move; equal numbers keep their order.
  // This is what adjacent swaps of numeric neighbours reach, in n log n.
  std::vector<std::pair<int, std::string>> run;
  size_t runStart = 0;
  // Sorts the collected run and puts it back into the slots from runStart up to, but not
  // including, `end`. `end` is the place of a non-numeric name or the end of the list, so the next
  // run starts one further. For example, "10.bmp", "100a.bmp", "2.bmp" stays as it is: the middle
  // name splits 10 and 2 into separate runs.
  auto flush = [&](size_t end) {
    std::stable_sort(run.begin(), run.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 0; k < run.size(); ++k) names[runStart + k] = std::move(run[k].second);
    run.clear();
    runStart = end + 1;
  };
  for (size_t i = 0; i < names.size(); ++i) {
    int number = 0;
    const std::string stem = kind == StemKind::Pyramid ? PyramidStem(names[i]) : TileStem(names[i]);
    if (NumericStem(stem, number))
      run.emplace_back(number, names[i]);
    else
      flush(i);
  }
  flush(names.size());
}

namespace {
// Uses the error_code forms, so an unreadable folder is reported through `listed` and not by an
// exception. An error during the walk ends it but keeps the entries found so far. The order of
// entries is unspecified.
template <class Keep>
FolderListing ListFolder(const std::string& folder, Keep keep) {
  namespace fs = std::filesystem;
  FolderListing listing;
  std::error_code error;
  fs::directory_iterator it(fs::path(folder), error);
  if (error) return listing;
  listing.listed = true;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    keep(it->path(), listing);
  }
  return listing;
}
}  // namespace

FolderListing ListPyramidFiles(const std::string& folder) {
  return ListFolder(folder, [](const std::filesystem::path& path, FolderListing& listing) {
    const std::string full = path.string();
    const std::string last = full.size() > 5 ? full.substr(full.size() - 5) : full;
    // Every entry leaves its last five characters in the trace, and a match adds its full path as
    // a second line.
    listing.traces.push_back(last);
    if (last == "p.bmp") {
      listing.traces.push_back(full);
      listing.names.push_back(path.filename().string());
      listing.folder = path.parent_path().string();
    }
  });
}

FolderListing ListTileImages(const std::string& folder) {
  return ListFolder(folder, [](const std::filesystem::path& path, FolderListing& listing) {
    const std::string extension = path.extension().string();
    // The comparison is case-sensitive, so ".JPG" and ".tiff" are passed over. The three accepted
    // extensions are four characters long, which is what TileStem cuts off.
    if (extension == ".bmp" || extension == ".jpg" || extension == ".tif") {
      listing.traces.push_back(path.filename().string());
      listing.names.push_back(path.filename().string());
      listing.folder = path.parent_path().string();
    }
  });
}

// Cells 2 to 6 stay empty. An empty listing gives no rows.
std::vector<SectionRow> FolderRows(const FolderListing& listing) {
  std::vector<SectionRow> rows;
  for (const auto& name : listing.names) {
    SectionRow row;
    row[0] = std::to_string(rows.size());
    row[1] = listing.folder + "/" + name;
    row[7] = "1";
    row[8] = "0";
    rows.push_back(row);
  }
  return rows;
}

std::vector<SectionRow> TileFolderRows(const FolderListing& listing, const TileRaster& raster) {
  std::vector<SectionRow> rows;
  TileRaster flat = raster;
  // The offsets are cleared in a copy, so the caller's raster keeps its values.
  flat.offsetX = flat.offsetY = 0.0f;
  const auto cells = RasterWalk(static_cast<int>(listing.names.size()), raster.tilesX);
  for (size_t i = 0; i < listing.names.size(); ++i) {
    const TilePlacement place = PlaceOnRaster(cells[i], flat);
    SectionRow row;
    row[0] = std::to_string(i);
    row[1] = listing.folder + "/" + listing.names[i];
    row[5] = FixedText(place.translationX);
    row[6] = FixedText(place.translationY);
    row[2] = FixedText(place.centerX);
    row[3] = FixedText(place.centerY);
    rows.push_back(row);
  }
  return rows;
}
