#pragma once
// The toolkit's installed compiler-detection header knows only GCC, the
// compiler the toolkit was built with. The fuzz targets are built with clang,
// which supports everything that header asks GCC 12 for, so for the length of
// that header clang passes for GCC 12. Every unit includes this first
// (-include), so the header's include guard keeps later includes out.
#pragma push_macro("__clang__")
#pragma push_macro("__GNUC__")
#pragma push_macro("__GNUC_MINOR__")
#undef __clang__
#undef __GNUC__
#undef __GNUC_MINOR__
#define __GNUC__ 12
#define __GNUC_MINOR__ 2
#include <itk_compiler_detection.h>
#pragma pop_macro("__GNUC_MINOR__")
#pragma pop_macro("__GNUC__")
#pragma pop_macro("__clang__")
