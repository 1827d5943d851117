#pragma once
// The Measure page's 3D report as a CSV table, for "Save as".

#include <string>

// One row per report line "Name: value unit" (lines end at <br>, in any case),
// under the head "Measure,Value,Unit"; HTML tags are dropped and a
// superscript becomes "^" and its text (mm<sup>3</sup> gives mm^3). Fields
// holding a comma or a quote are quoted. Lines without ": " are left out.
std::string ReportAsCsv(const std::string& html);
