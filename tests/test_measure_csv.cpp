// The 3D measurement report written as CSV rows.
#include "MeasureCsv.h"

#include <gtest/gtest.h>

namespace {

TEST(MeasureCsv, OneRowPerReportLine)
{
  // Line-break tags appear in both cases, and both must end a row.
  const std::string report =
      "<html><body>Label: 1<br>Volume: 1.250e+02 mm<sup>3</sup><br>Fractal dimension: 2.000e+00<BR>"
      "Conn.D (#/mm<sup>3</sup>): 4.000e-03<br>Handles: 0<br><b>Odd, \"name\"</b>: 7 a b<br>no value here<br>";
  // The first space after the value starts the unit, so "7 a b" gives 7 and "a b"; the line
  // without a colon gets no row.
  EXPECT_EQ(ReportAsCsv(report),
            "Measure,Value,Unit\n"
            "Label,1,\n"
            "Volume,1.250e+02,mm^3\n"
            "Fractal dimension,2.000e+00,\n"
            "Conn.D (#/mm^3),4.000e-03,\n"
            "Handles,0,\n"
            "\"Odd, \"\"name\"\"\",7,a b\n");
  // An empty report still yields the header.
  EXPECT_EQ(ReportAsCsv(""), "Measure,Value,Unit\n");
}

}  // namespace
