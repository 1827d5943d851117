#include "RegistrationThreads.h"

#include "Registration.h"
#include "Vexalo.h"

#include <itkMacro.h>

#include <wx/event.h>

#include <cstdio>
#include <iostream>

RigidRegistrationThread::RigidRegistrationThread(std::shared_ptr<GuiLink> link) : WorkerThread(link), frameLink(link)
{
}

RigidRegistrationThread::~RigidRegistrationThread()
{
  Stop();
}

std::string RigidRegistrationThread::PairText(int fixedSection, int movingSection)
{
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%d %d", fixedSection, movingSection);
  return std::string("RigidRegistrationAndWriteTransforms ") + numbers;
}

void RigidRegistrationThread::Run()
{
  registration = std::make_unique<Registration>();
  try {
    for (int i = rangeBegin; i < rangeEnd; ++i) {
      for (int j = 1; j <= neighbours; ++j) {
        // A pair takes a while; a close asks between pairs.
        if (StopRequested())
          return;
        const int m = i + j;
        if (m >= sectionCount)
          continue;
        ReportPair(i, m);
        RegisterPair(i, m);
      }
    }
  } catch (const itk::ExceptionObject& e) {
    std::cerr << "ExceptionObject caught !" << std::endl;
    std::cerr << e << std::endl;
  }
}

void RigidRegistrationThread::RegisterPair(int fixedSection, int movingSection)
{
  registration->RigidRegistrationAndWriteTransformsRigidAffine(
      fixedSection, movingSection, levels, smoothingSigma, iterations, learningRate, minimumStepLength, overwrite,
      inputFolder, outputFolder, outputPane, weightRed, weightGreen, weightBlue);
}

void RigidRegistrationThread::ReportPair(int fixedSection, int movingSection)
{
  if (!frameLink)
    return;
  auto* event = new wxThreadEvent(MY_MESSAGE_EVENT, -1);
  event->SetString(wxString(PairText(fixedSection, movingSection)).Clone());
  event->SetInt(fixedSection);
  frameLink->QueueEvent(event);
}
