#pragma once
// What drawing a view's surfaces holds in the program's memory beyond the
// graphics library's own copy of their buffers, and how it is kept low.
class vtkRenderer;

// Lets go of the packed vertex arrays of the surface mappers that draw the
// renderer's actors. A mapper packs an attribute it cannot hand over as it
// is (points shifted and scaled to floats, appended arrays) into an array of
// its own and uploads that; the array is emptied but keeps its capacity, a
// second copy of the vertices that nothing reads until the mapper builds
// its buffers again, when it packs afresh. Gives the bytes let go.
long long TrimUploadedVertexCopies(vtkRenderer* renderer);

// Triangles that a draw of the renderer may hand the graphics library before
// a surface's draw waits for them to be drawn. The software renderer bins
// the triangles of a draw into scenes while its threads rasterise earlier
// ones, takes a new scene whenever every one it has is still being drawn,
// and keeps what it binned into each scene until it takes that scene again:
// a draw that runs far ahead of the rasterising (millions of triangles, a
// multisampled view) leaves hundreds of megabytes held until the view's
// context goes. A wait every million triangles or so costs little time.
constexpr long long kQueuedTrianglesBeforeWait = 1000000;

// From the renderer's next draw on: its surfaces' packed vertex copies are
// trimmed after each draw, and within a draw a surface waits for what is
// queued before it once more than kQueuedTrianglesBeforeWait are. A surface
// drawn in one call is not split: its own triangles are bounded only by the
// pieces it is drawn in.
void KeepDrawMemoryLow(vtkRenderer* renderer);
