/*
 * Rebuilds a page's section transforms by chaining the pair transforms stored as files in its work
 * folder. ComposePageTransforms makes a plan, hands it to ComposeSectionTransforms together with
 * callbacks for reading and progress, and copies the resulting list back into the page. The read
 * callback is ReadPagePairTransform, which checks a file's content before it touches the target.
 */
#include "SectionComposition.h"

#include "IOFactories.h"
#include "MyClasses.h"
#include "PageControls.h"
#include "WindowYield.h"

#include <itkTransformFileReader.h>

#include <wx/app.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <iostream>

bool ReadPagePairTransform(const SectionPage& page, SectionTransform* target, int i, int j)
{
  const std::string folder = TextOfField(page.workFolderText);
  const std::string path = PairTransformPath(folder, i, j);
  std::cout << "reading " << path << std::endl;
  // Has to come before Update, because ITK's transform reader finds its file format handler among
  // the registered factories.
  RegisterImageAndTransformIOFactories();
  auto reader = itk::TransformFileReaderTemplate<double>::New();
  reader->SetFileName(path);
  try {
    reader->Update();
  } catch (const itk::ExceptionObject& e) {
    std::cout << "Error while reading the transform file" << std::endl << e.GetDescription() << std::endl
              << "[FAILED]" << std::endl;
    return false;
  }
  const auto* list = reader->GetTransformList();
  if (list == nullptr || list->empty()) {
    std::cout << "Error while reading the transform file" << std::endl << "no transform in the file" << std::endl
              << "[FAILED]" << std::endl;
    return false;
  }
  const auto* euler = dynamic_cast<const SectionTransform*>(list->front().GetPointer());
  // The cast alone would also accept a class derived from SectionTransform; the name test narrows
  // it to the exact class.
  if (euler == nullptr || std::string(list->front()->GetNameOfClass()) != "Euler2DTransform") {
    std::cout << "Error while reading the transform file" << std::endl << "not an Euler2DTransform" << std::endl
              << "[FAILED]" << std::endl;
    return false;
  }
  // The centre is copied on its own because the parameters of an Euler transform hold only the
  // angle and the translation.
  target->SetCenter(euler->GetCenter());
  target->SetParameters(euler->GetParameters());
  return true;
}

int ComposePageTransforms(SectionPage& page, const itk::Image<itk::RGBPixel<unsigned char>, 3>* colour,
                          CompositionPlanKind kind, int levels)
{
  if (colour == nullptr)
    return 0;
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  const auto origin = colour->GetOrigin();
  const auto spacing = colour->GetSpacing();
  const int n = static_cast<int>(size[2]);
  // Integer division picks a whole pixel: origin 10, spacing 2 and size 101 give 10 + 2 * 50 =
  // 110.
  SectionTransform::InputPointType centre;
  for (int a = 0; a < 2; ++a)
    centre[a] = origin[a] + spacing[a] * static_cast<double>(size[a] / 2);
  // Only the entries with a slice take part; the list covers every row.
  const std::size_t count = std::min<std::size_t>(n, page.transforms.size());
  // This list holds copied smart pointers, so an entry replaced during the composition reaches the
  // page only through the loop that writes the list back.
  std::vector<SectionTransform::Pointer> stack(page.transforms.begin(), page.transforms.begin() + count);
  const CompositionPlan plan = PlanComposition(kind, static_cast<int>(count), levels, page.referenceIndex);
  MyStatusBar* statusBar = kind == CompositionPlanKind::Reference ? nullptr : page.statusBar;
  auto progress = [statusBar, n](int step, int) {
    // Step 3 of 12 slices shows 25.
    if (statusBar != nullptr)
      statusBar->SetGaugeValue(static_cast<int>(100.0f * static_cast<float>(step) / static_cast<float>(n)));
    YieldBetweenSteps(true);
  };
  auto read = [&page](SectionTransform* target, int i, int j) { return ReadPagePairTransform(page, target, i, j); };
  const int missing = ComposeSectionTransforms(stack, plan, centre, read, std::cout, progress);
  for (std::size_t k = 0; k < stack.size(); ++k)
    page.transforms[k] = stack[k];
  if (statusBar != nullptr)
    statusBar->SetGaugeValue(0);
  return missing;
}
