#pragma once
// The Process page's "Region size:" fields follow the crop box (its voxels per
// axis), unless "Fix region size" is on: then they hold what the box must span.
// Without an image they read as at start-up.

class MyFrame;

void ShowRegionSize(MyFrame& f);
