#include "DicomDictionary.h"

#include <vector>

namespace {

// The strings are made once, before main, from the generated texts; a plain
// text table keeps the generated unit quick to compile.
const std::vector<std::string> kTable(dicom_tags_texts, dicom_tags_texts + dicom_tags_list_size);

}  // namespace

const std::string* const dicom_tags_list = kTable.data();
