/*
 * Registers section pairs one after another, in a rigid and a deformable variant. Each Run creates
 * its Registration, walks the sections and their neighbours, announces a pair through the GUI
 * link, then calls RegisterPair. Failures are counted and summed up in one message at the end,
 * while a stop request ends the loop without that message. The settings are members read without a
 * lock, so they must be set before Run starts and left alone while it works.
 */
#include "RegistrationThreads.h"

#include "Registration.h"
#include "SectionImages.h"
#include "Vexalo.h"
#include "WorkFolder.h"

#include <itkMacro.h>

#include <wx/event.h>

#include <cstdio>
#include <exception>
#include <iostream>

RigidRegistrationThread::RigidRegistrationThread(std::shared_ptr<GuiLink> link) : WorkerThread(link), frameLink(link)
{
}

RigidRegistrationThread::~RigidRegistrationThread()
{
  // Stops here and not just in the base class, because Run uses members of this class that are
  // already destroyed when the base destructor begins.
  Stop();
}

std::string RigidRegistrationThread::PairText(int fixedSection, int movingSection)
{
  // Two ints of up to 11 characters, a space and the terminator take 24 bytes.
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%d %d", fixedSection, movingSection);
  return std::string("RigidRegistrationAndWriteTransforms ") + numbers;
}

std::string RigidRegistrationThread::FailureText(int failed, int attempted)
{
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%d of %d", failed, attempted);
  return std::string("RigidRegistration: ") + numbers + " pairs failed";
}

void RigidRegistrationThread::Run()
{
  registration = std::make_unique<Registration>();
  failedPairs = attemptedPairs = 0;
  // The end is exclusive. With sections 0 to 2 in the range, two neighbours and a sectionCount of
  // 4, the pairs are 0-1, 0-2, 1-2, 1-3 and 2-3; 2-4 is skipped and not counted.
  for (int i = rangeBegin; i < rangeEnd; ++i) {
    for (int j = 1; j <= neighbours; ++j) {
      // A pair takes a while; a close asks between pairs.
      if (StopRequested())
        return;
      const int m = i + j;
      if (m >= sectionCount)
        continue;
      ReportPair(i, m);
      // Counted before the call, so a pair that throws is still part of the total.
      ++attemptedPairs;
      // A failed pair is counted and the next one follows: the composition
      // leaves the pairs without files out.
      try {
        if (RegisterPair(i, m) != 0)
          ++failedPairs;
      } catch (const itk::ExceptionObject& e) {
        // itk::ExceptionObject derives from std::exception, so this handler has to come first to
        // be reached.
        ReportSectionException(e);
        ++failedPairs;
      } catch (const std::exception& e) {
        std::cerr << "Pair " << i << " " << m << ": " << e.what() << std::endl;
        ++failedPairs;
      }
    }
  }
  if (failedPairs > 0)
    PostMessage(wxString(FailureText(failedPairs, attemptedPairs)));
}

int RigidRegistrationThread::RegisterPair(int fixedSection, int movingSection)
{
  return registration->RigidRegistrationAndWriteTransformsRigidAffine(
      fixedSection, movingSection, levels, smoothingSigma, iterations, learningRate, minimumStepLength, overwrite,
      inputFolder, outputFolder, outputPane, weightRed, weightGreen, weightBlue);
}

void RigidRegistrationThread::ReportPair(int fixedSection, int movingSection)
{
  if (!frameLink)
    return;
  auto* event = new wxThreadEvent(MY_MESSAGE_EVENT, -1);
  // Clone gives the event a string buffer of its own, since wxString data should not be shared
  // between threads.
  event->SetString(wxString(PairText(fixedSection, movingSection)).Clone());
  // The number carries the fixed section only; the moving one appears just in the text.
  event->SetInt(fixedSection);
  frameLink->QueueEvent(event);
}

// ---------------------------------------------------------------------------

DeformableRegistrationThread::DeformableRegistrationThread(std::shared_ptr<GuiLink> link)
    : WorkerThread(link), frameLink(link)
{
}

DeformableRegistrationThread::~DeformableRegistrationThread()
{
  Stop();
}

std::string DeformableRegistrationThread::PairText(int fixedSection, int partnerSection)
{
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%d %d", fixedSection, partnerSection);
  return std::string("DeformableRegistration ") + numbers;
}

// Maps the distance between two sections to a multiplier for the spacing: 1 gives 1, 2 to 4 give
// 2, 5 to 16 give 4, 17 to 32 give 8, and anything beyond gives 16. With a spacing of 0.5, a pair
// 5 apart works at 2.0.
int DeformableRegistrationThread::WorkingSpacingFactor(int distance)
{
  if (distance <= 1)
    return 1;
  if (distance <= 4)
    return 2;
  if (distance <= 16)
    return 4;
  if (distance <= 32)
    return 8;
  return 16;
}

void DeformableRegistrationThread::Run()
{
  registration = std::make_unique<Registration>();
  // The sign of neighbours picks the direction and its magnitude the reach: for section 5, -2
  // visits 4 and 3, while 2 visits 6 and 7. Zero visits nothing.
  const int count = neighbours < 0 ? -neighbours : neighbours;
  int failed = 0, attempted = 0;
  // The last section is included here, unlike the end of the rigid range.
  for (int i = rangeFirst; i <= rangeLast; ++i) {
    for (int j = 1; j <= count; ++j) {
      // A pair takes a while; a close asks between pairs.
      if (StopRequested())
        return;
      const int w = neighbours > 0 ? i + j : i - j;
      if (w < 0 || w >= sectionCount)
        continue;
      // Sections beyond the table cannot be marked as pairs.
      if (i < 0 || i >= kTableSize || w >= kTableSize || !pairTable || (*pairTable)[i][w] != 1)
        continue;
      // Announced before the check for existing files, so a pair that is skipped as done still
      // shows up in the GUI.
      ReportPair(i, w);
      const std::string forward = WorkFolderPath(folder) + PairFieldName(i, w);
      const std::string inverse = WorkFolderPath(folder) + PairFieldName(w, i);
      // Both directions must exist for a skip; if one is missing, the pair is registered again.
      // Skipped pairs do not count as attempted.
      if (!overwrite && SectionFileExists(forward) && SectionFileExists(inverse))
        continue;
      const float workingSpacing = spacing * static_cast<float>(WorkingSpacingFactor(j));
      ++attempted;
      try {
        if (RegisterPair(i, w, workingSpacing) != 0)
          ++failed;
      } catch (const itk::ExceptionObject& e) {
        // A pair whose files cannot be written: reported, and the next pair follows.
        ReportSectionException(e);
        ++failed;
      }
    }
  }
  if (failed > 0)
    PostMessage(wxString::Format("DeformableRegistration: %d of %d pairs failed", failed, attempted));
}

// Builds all file names from the two section numbers: sections 3 and 5 read 3.vtk and 5.vtk, and
// the check images start with 3-5. The field names must stay the same as in Run, whose skip test
// looks for those files.
int DeformableRegistrationThread::RegisterPair(int fixedSection, int partnerSection, float workingSpacing)
{
  const std::string i = std::to_string(fixedSection), w = std::to_string(partnerSection);
  const std::string fixedName = WorkFolderPath(folder) + i + ".vtk";
  const std::string movingName = WorkFolderPath(folder) + w + ".vtk";
  const std::string forward = WorkFolderPath(folder) + PairFieldName(fixedSection, partnerSection);
  const std::string inverse = WorkFolderPath(folder) + PairFieldName(partnerSection, fixedSection);
  const std::string checkFixed = WorkFolderPath(folder) + i + "-" + w + "fixed.vtk";
  const std::string checkMoving = WorkFolderPath(folder) + i + "-" + w + "moving.vtk";
  const std::string checkResampled = WorkFolderPath(folder) + i + "-" + w + "resampled.vtk";
  const std::string checkResampledInverse = WorkFolderPath(folder) + i + "-" + w + "resampledInverse.vtk";
  // Both methods take the same parameters, so a member pointer lets one argument list serve
  // either.
  auto pair = again ? &Registration::DeformableRegistrationAgain : &Registration::DeformableRegistration;
  // Goes through get() because unique_ptr has no ->* operator.
  return (registration.get()->*pair)(fixedName.c_str(), movingName.c_str(), forward.c_str(), inverse.c_str(),
                                     workingSpacing, radius, levels, smoothingSigma, iterations, updateFieldVariance,
                                     totalFieldVariance, checkFixed.c_str(), checkMoving.c_str(),
                                     checkResampled.c_str(), checkResampledInverse.c_str(), overwrite, weightRed,
                                     weightGreen, weightBlue);
}

void DeformableRegistrationThread::ReportPair(int fixedSection, int partnerSection)
{
  if (!frameLink)
    return;
  auto* event = new wxThreadEvent(MY_MESSAGE_EVENT, -1);
  event->SetString(wxString(PairText(fixedSection, partnerSection)).Clone());
  event->SetInt(fixedSection);
  frameLink->QueueEvent(event);
}
