#pragma once
// Handing the memory that freed blocks leave with the C library's allocator
// back to the system, at the end of a step that made many small blocks on the
// toolkit's threads (the hole filling's label maps) or freed large copies.

// The allocator's trim, which gives back the free space inside each arena,
// and then the free space at the end of the arenas of the toolkit's pool
// threads and of this thread, which the trim leaves: a thread's arena gives
// its end back only when a large block is freed in it, so each of those
// threads frees one. Without that, a step whose blocks came from the pool
// leaves the memory they took resident after it.
void GiveBackFreedMemory();
