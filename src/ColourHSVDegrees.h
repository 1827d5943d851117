#pragma once
// The clamping hue-saturation-value pair: RGB, saturation and value in 0 to 1,
// hue in degrees. Unlike RGBtoHSV2/HSVtoRGB2 (ColourSpaces.h) the way back
// keeps out-of-range inputs inside the model: a hue below 0 counts as 0, one
// above 359 as 359, and saturation and value are clamped to [0, 1].

void RGBToHSVDegrees(float r, float g, float b, float* h, float* s, float* v);
void HSVDegreesToRGB(float h, float s, float v, float* r, float* g, float* b);
