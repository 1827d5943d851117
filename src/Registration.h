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
  // "transformationFixed<i>Moving<j>.tfm" and its inverse for j, i. Failures
  // are reported on the standard error stream. The log pane is only recorded.
  void RigidRegistrationAndWriteTransformsRigidAffine(int i, int j, int levels, float sigma, int iterations,
                                                      float learningRate, float minimumStepLength, bool overwrite,
                                                      std::string inputFolder, std::string outputFolder,
                                                      wxRichTextCtrl* log, float weightRed, float weightGreen,
                                                      float weightBlue);

  wxRichTextCtrl* log = nullptr;
};

// `folder` + "/" + `name`, without a second "/" when the folder ends in one.
std::string WorkFolderFile(const std::string& folder, const std::string& name);
