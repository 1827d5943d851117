#pragma once
// The program's conversion of a colour to hue, saturation and lightness.
// Channels are 0 to 255 (floats, not rounded); the results are fractions:
// hue in turns from 0 to 1, where pure red gives 1 (red sits at 0 and at 1
// alike), yellow 1/6, green 1/3, cyan 1/2, blue 2/3 and magenta 5/6.
// Black, white and every grey give hue and saturation 0.
void RGB2HSL(float r, float g, float b, float& h, float& s, float& l);
