#pragma once
// The built-in DICOM data dictionary, generated at build time: a flat list of
// (tag, VR, name) triples ordered by tag, tags written "0028|0030".
#include <string>

extern const std::string* const dicom_tags_list;
extern const int dicom_tags_list_size;  // the number of strings, three per entry

// The generated texts behind dicom_tags_list.
extern const char* const dicom_tags_texts[];
