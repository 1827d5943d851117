#pragma once
// The brush of the slice views in plain arithmetic: the disc and the capsule
// it stamps into a 2D label plane, the paint-over rule of every write and the
// ring of the brush cursor. Nothing here knows a window.

#include <array>
#include <cstdint>
#include <vector>

// Distance from (px, py) to the segment (x1, y1)-(x2, y2), in float.
float SegmentDistance(float px, float py, float x1, float y1, float x2, float y2);

// The value a brush write leaves in a voxel that holds `value`: erase writes 0
// and paint the label, each only where the paint-over value allows it
// (-1 any voxel, 0 background only, k background or label k).
unsigned char BrushWrite(unsigned char value, bool erase, int label, int paintOver);

// One label plane as the brush sees it: samples (a, b) along the view's two
// in-plane axes, a running fastest. The through-plane index is checked by the caller.
struct BrushPlane {
  unsigned char* data = nullptr;
  long long sizeA = 0, sizeB = 0;
  unsigned char& At(long long a, long long b) const { return data[b * sizeA + a]; }
};

struct BrushStroke {
  long long centreA = 0, centreB = 0;       // current in-plane voxel
  bool hasPrevious = false;                 // the stroke has a previous position
  long long previousA = 0, previousB = 0;
  int halfA = 0, halfB = 0;                 // half-extents in voxels
  float radius = 0;                         // world units
  double spacingA = 1, spacingB = 1;
  bool erase = false;
  int label = 1;
  int paintOver = -1;
};

// Stamps the disc at the centre and, with a previous position, the capsule
// joining it; samples outside the plane are skipped. Returns the number of
// samples whose value changed.
long long ApplyBrush(const BrushPlane& plane, const BrushStroke& stroke);

// Half-extents in voxels of a brush that spans `extentA` and `extentB` world
// units along the two in-plane axes (truncated quotients).
std::array<int, 2> BrushHalfExtents(double extentA, double extentB, double spacingA, double spacingB);

// Pixels (x, y) of the 31 x 31 brush cursor that carry the ring for brush
// size r and line thickness t: (r + 0.5 - t)^2 < d^2 <= (r + 0.5)^2 from (15, 15).
bool BrushCursorRingPixel(int x, int y, int brushSize, int lineThickness);
