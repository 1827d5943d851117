#pragma once
// Small numeric and 2-D image helpers of the section pages.

#include <itkImage.h>

#include <string>
#include <vector>

// True when every character is an ASCII digit; true for the empty text.
bool isNumber(std::string s);

// Ascending, stable, in place; n of 1 or less leaves the values as they are.
void insertion_sort(float* values, int n);
void insertion_sort(double* values, int n);

// Middle value, or the mean of the two middle values (in double). Throws
// std::domain_error "median of an empty vector".
double median(std::vector<int> values);

// 1 for the pixels that values above 500 enclose, 0 for those that a straight
// walk along their row or column from the border reaches first (the first
// pixel above 500 of each walk included). The mask must cover the image.
void EnclosedMask(const itk::Image<float, 2>* image, itk::Image<unsigned char, 2>* mask);

// Smallest and largest value of the image, each truncated to a byte; 0 and 0
// for an empty image.
void ByteRangeOf(const itk::Image<float, 2>* image, unsigned char& minimum, unsigned char& maximum);
