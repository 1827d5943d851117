// DXA scan files: the 516-byte header and the samples behind it.
#include "DxaScan.h"
#include "FuzzInput.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::istringstream in(FuzzText(data, size));
  std::ostringstream log;
  DxaScanImages images;
  std::string error;
  ReadDxaScan(in, 1.0f, log, images, error);
  return 0;
}

// The reader's output-pane redirector is linked but never used here: nothing
// reaches the pane, so these two stand in for the pane's functions.
wxString DecodeOutputBytes(const std::string& bytes) { return wxString::FromUTF8(bytes.data(), bytes.size()); }
void AppendToPane(wxRichTextCtrl*, const wxString&) {}
