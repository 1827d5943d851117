#pragma once
// Denoising a section of the colour stack from its neighbours: every pixel
// becomes a median over the section and its neighbour sections at the same
// place, after each neighbour has been warped onto the section through the
// displacement fields of the work folder.
//
// Three forms share one routine:
//  - one pair: the two neighbours are read from their pyramid files and warped
//    through the section's inverse field, the pair field and the neighbour's
//    section transform; the median is taken per channel in RGB, HSL or HSV;
//  - two pairs: four neighbours read from their picture files (the input
//    pixel size), warped through the same chain;
//  - three pairs: six neighbours taken from an unchanged copy of the stack,
//    warped through the section's inverse field, the pair field and the
//    neighbour's own field.
// With two and three pairs the candidates are ranked by luminance and the
// candidate holding the median is written whole, so the result is always one
// of the colours offered, never a mix of channels.
//
// Nothing here touches a window: output goes through the log callbacks, so a
// worker thread can run the one-pair form and hand its lines to the GUI thread.

#include "NeighbourMerging.h"
#include "SectionPage.h"

#include <itkEuler2DTransform.h>
#include <itkImage.h>
#include <itkRGBPixel.h>

#include <functional>
#include <string>
#include <vector>

class QuickSort;

using DenoisePixel = itk::RGBPixel<unsigned char>;
using DenoiseVolume = itk::Image<itk::RGBPixel<unsigned char>, 3>;

// ---- per-pixel rules ----

// The median of values[0 .. count - 1], which are sorted in place by `sorter`;
// for an even count the mean of the two middle values.
double MedianOf(float* values, int count, QuickSort& sorter);

// 0.3 R + 0.59 G + 0.11 B in double, rounded to float: a grey (v, v, v) gets v.
float DenoiseLuminanceKey(const DenoisePixel& pixel);

// The candidate whose key is the median of `count` (odd) candidates ranked by
// DenoiseLuminanceKey. Equal keys keep the candidates' order, so with all keys
// equal the middle candidate wins.
DenoisePixel LuminanceMedianCandidate(const DenoisePixel* candidates, int count, QuickSort& sorter);

// The one-pair rule of `measure` for the section's colour c and the warped
// neighbours' a and b. "RGB median": the median of each channel on its own;
// "HSL median" and "HSV median": the median of each component, converted back
// and truncated. Hue is a plain number here (350, 5 and 10 degrees give 10).
// False for the measures without a one-pair rule (luminance, hue, colour value
// and outlier elimination): the pixel is then left as it is.
bool OnePairMedian(UpsamplingMeasure measure, const DenoisePixel& c, const DenoisePixel& a, const DenoisePixel& b,
                   QuickSort& sorter, DenoisePixel& result);

// ---- which neighbours each section takes ----

// A table of neighbour offsets (neighbour = target + offset). `head` gives the
// offsets of targets 0, 1, ...; `tail` those of the last targets, in order, up
// to target nz - 1; every target between takes `inner`.
struct NeighbourTable {
  std::vector<std::vector<int>> head;
  std::vector<int> inner;
  std::vector<std::vector<int>> tail;
};

// One pair: (0: 1, 2), (i: i - 1, i + 1), (nz - 1: nz - 2, nz - 3).
const NeighbourTable& OnePairNeighbours();
// Two pairs: (0: 1, 2, 3, 4), (1: 2, 3, 4, 0), (i: i - 1, i + 1, i - 2, i + 2),
// (nz - 2: nz - 3, nz - 4, nz - 5, nz - 1), (nz - 1: nz - 2, nz - 3, nz - 4, nz - 5).
const NeighbourTable& TwoPairNeighbours();
// Three pairs: the first three and the last three sections take their six
// neighbours from one side only; the others i - 1, i + 1, i - 2, i + 2, i - 3, i + 3.
const NeighbourTable& ThreePairNeighbours();

struct DenoiseStep {
  int target = 0;
  std::vector<int> neighbours;
};

// The steps of a whole-stack run in increasing target order; empty when the
// stack is too short for the table (a neighbour would lie outside it).
std::vector<DenoiseStep> DenoiseSteps(const NeighbourTable& table, int sectionCount);

// ---- the steps ----

// What a step reads beside the stack: the work folder, the section table's
// file names and the section transforms (entry k belongs to section k).
struct DenoiseInputs {
  std::string workFolder;  // with or without a trailing "/"
  std::vector<std::string> sectionFiles;
  std::vector<itk::Euler2DTransform<double>::Pointer> sectionTransforms;
  std::string measure = "RGB median";  // the one-pair measure, by its exact text
  // Pixel size of the two-pair step's picture files.
  double inputPixelSizeX = 1.0;
  double inputPixelSizeY = 1.0;
};

// Where a step reports: whole lines, a chance for the GUI to repaint between
// neighbour reads, and the progress gauge (0 to 100). Each may be empty.
struct DenoiseLog {
  std::function<void(const std::string&)> line;
  std::function<void()> yield;
  std::function<void(int)> gauge;
};

// The ranking rule of a step.
enum class DenoisePairs { One = 1, Two = 2, Three = 3 };

// Denoises section `target` of `output` from `neighbours` (2, 4 or 6 of them
// for one, two or three pairs), reading the target's own colours and, for
// three pairs, the neighbours from `source` (an unchanged copy of the stack,
// or the output itself for one pair). The section is written only after
// every file has been read; false with `error` set and the section unchanged
// when a section number lies outside the stack or the inputs, or a field or
// picture cannot be read. For one and two pairs `inverseField` receives the
// transform of the target's inverse field, which the pages keep.
bool DenoiseSection(DenoisePairs pairs, DenoiseVolume* output, const DenoiseVolume* source, int target,
                    const std::vector<int>& neighbours, const DenoiseInputs& inputs, QuickSort& sorter,
                    const DenoiseLog& log, itk::SmartPointer<SectionFieldTransform>& inverseField,
                    std::string& error);

// The whole-stack runs: one pair over the inner sections (the first and last
// stay), two and three pairs over every section with the tables above, each
// reading from a copy of the stack made before the first change. The gauge
// ends at 0. False with `error` at the first failing section (earlier
// sections stay denoised), or when the stack is too short for the table.
bool DenoiseStack(DenoisePairs pairs, DenoiseVolume* stack, const DenoiseInputs& inputs, QuickSort& sorter,
                  const DenoiseLog& log, itk::SmartPointer<SectionFieldTransform>& inverseField,
                  std::string& error);

// The inputs as a page's controls and lists hold them now (GUI thread).
DenoiseInputs DenoiseInputsOf(const SectionPage& page);
