#pragma once
// The imaging toolkit's PNG reader ends the process on a damaged PNG file (the
// PNG library aborts when no error handler is set up). Files that start as PNG
// files are therefore read through once here, with an error handler, before
// the toolkit sees them.
#include <string>

// True when the file does not begin with the PNG signature, or when it is a
// PNG file whose header and every row decode. False, with the reason in
// `error`, for a PNG file that is damaged or cut short.
bool PngFileDecodes(const std::string& path, std::string& error);
