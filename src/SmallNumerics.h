#pragma once
// Small numeric helpers of the section pages.

#include <string>
#include <vector>

// Median of whole numbers; the middle pair of an even count is averaged in
// double, so {1, 2} gives 1.5. Throws std::domain_error for no values.
double MedianOfWholeNumbers(std::vector<int> values);

// Stable ascending sort of the first n entries, in place; n <= 1 leaves them.
void InsertionSort(float* values, int n);
void InsertionSort(double* values, int n);

// Catmull-Rom value between p[1] (x = 0) and p[2] (x = 1).
double CatmullRom(const double* p, double x);

// True when every character is a decimal digit; the empty text is true.
bool IsDigitsOnly(const std::string& text);
