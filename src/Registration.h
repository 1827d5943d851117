#pragma once
// Pair registrations of neighbouring sections of a histology stack. Everything
// a pair needs lies in the work folder (section image, mask and transform
// files) and in the arguments; the results go back to the folder. An object
// keeps nothing from one pair to the next, and each worker thread has its own.

#include <string>

class wxRichTextCtrl;

class Registration {
public:
  Registration() = default;

  // Registers section j (moving) onto section i (fixed), rigid then affine,
  // fits a rigid transform to the result and writes the pair transform files
  // "transformationFixed<i>Moving<j>.tfm" and its inverse for j, i. 0 when
  // done or skipped (overwrite off, both files present), 1 when the pair files
  // could not be made; the reason goes to the standard error stream. A check
  // image that cannot be written does not fail the pair. The log pane is only
  // recorded.
  int RigidRegistrationAndWriteTransformsRigidAffine(int i, int j, int levels, float sigma, int iterations,
                                                     float learningRate, float minimumStepLength, bool overwrite,
                                                     std::string inputFolder, std::string outputFolder,
                                                     wxRichTextCtrl* log, float weightRed, float weightGreen,
                                                     float weightBlue);

  // Registers the moving section image onto the fixed one deformably (symmetric
  // diffeomorphic, neighbourhood correlation) on a grid of spacing ws, and
  // writes the forward field (fixed to moving) and the inverse field, both on
  // the fixed working grid, plus the check images whose names are not null.
  // 0 when done or skipped (overwrite off, both fields present), 1 when it
  // stopped on an error, which it reports on the standard error stream.
  int DeformableRegistration(const char* fixedName, const char* movingName, const char* forwardName,
                             const char* inverseName, float ws, int radius, int levels, float sigma, int iterations,
                             float updateFieldVariance, float totalFieldVariance, const char* checkFixed,
                             const char* checkMoving, const char* checkResampled, const char* checkResampledInverse,
                             bool overwrite, float weightRed, float weightGreen, float weightBlue);
  // The same, starting from the pair's stored fields and replacing them by their
  // composition with the new result. Stored fields that cannot be read count as
  // zero fields, so the pair is registered afresh.
  int DeformableRegistrationAgain(const char* fixedName, const char* movingName, const char* forwardName,
                                  const char* inverseName, float ws, int radius, int levels, float sigma,
                                  int iterations, float updateFieldVariance, float totalFieldVariance,
                                  const char* checkFixed, const char* checkMoving, const char* checkResampled,
                                  const char* checkResampledInverse, bool overwrite, float weightRed,
                                  float weightGreen, float weightBlue);

  wxRichTextCtrl* log = nullptr;
};

// The working grid of a deformable pair: the section grid (w x h pixels of
// spacing sx, sy) brought to spacing ws, and the box mean that averages the
// section over about ws first, used only when the grid gets at least twice as
// coarse on both axes.
struct DeformableWorkingGrid {
  unsigned long long nx = 0, ny = 0;
  bool meanFilter = false;
  long meanRadiusX = 0, meanRadiusY = 0;
};
DeformableWorkingGrid WorkingGridFor(unsigned long long w, unsigned long long h, double sx, double sy, float ws);

// `folder` + "/" + `name`, without a second "/" when the folder ends in one.
std::string WorkFolderFile(const std::string& folder, const std::string& name);
// The name of the displacement field that takes section `fixedSection` onto
// `movingSection`, as the deformable registration writes it into the work folder.
std::string PairFieldName(int fixedSection, int movingSection);
