#pragma once
// The C library allocator's settings the program runs with; whatever measures
// the program's memory outside the window (the benchmarks) takes them too.
#include <malloc.h>

// Blocks of 4 MiB and more (slabs, slices, meshes, volumes) come straight
// from the system and go back to it when freed, whichever thread made them;
// with the allocator's own rising threshold they would settle in per-thread
// arenas, where freeing them and a Clear's trim leave them resident.
inline void UseProgramAllocatorSettings()
{
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
}
