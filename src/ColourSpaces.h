#pragma once
// Conversions between RGB and the hue-saturation-lightness and
// hue-saturation-value models, run per pixel over whole volumes: plain float
// arithmetic, no allocation. The two models use different scales:
//  - HSL: hue in turns [0, 1] (pure red gives 1), saturation and lightness in
//    [0, 1], RGB in 0 to 255, neither rounded nor clamped;
//  - HSV: hue in degrees [0, 360), saturation [0, 1], value and RGB in any
//    scale common to all four.

void HSL2RGB(float h, float s, float l, float& r, float& g, float& b);
void RGBtoHSV2(const float& r, const float& g, const float& b, float& h, float& s, float& v);
void HSVtoRGB2(float& r, float& g, float& b, const float& h, const float& s, const float& v);
// HSL lightness of three bytes: (largest + smallest) / 2 / 255.
float LightnessOfBytes(unsigned char r, unsigned char g, unsigned char b);

// Value forms of the HSV pair. RGBToHSV takes any common scale; HSVToRGB works
// on channels of 0 to 1: saturation and value are clamped to 0..1, a hue below
// 0 counts as 0 and one above 359 as 359.
void RGBToHSV(float r, float g, float b, float* h, float* s, float* v);
void HSVToRGB(float h, float s, float v, float* r, float* g, float* b);

// Whether a hue/saturation/lightness triple lies in a range, bounds included
// and given in the same order. A lower hue bound above the upper one wraps
// the range through the end of the hue circle.
bool InHslRange(float h, float s, float l, const float lower[3], const float upper[3]);
