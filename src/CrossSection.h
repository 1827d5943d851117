#pragma once
// The oblique plane of the 3D view: one resliced plane of an image, through a
// point with a normal, shown as a single prop in a renderer. Each call
// replaces the prop of the previous one.

#include <vtkImageStack.h>
#include <vtkLookupTable.h>
#include <vtkSmartPointer.h>

class vtkImageData;
class vtkRenderer;
class wxRichTextCtrl;

class CrossSection {
public:
  CrossSection();
  ~CrossSection();

  // The image must already carry its display colours; the lookup table is not read.
  void Show(vtkSmartPointer<vtkImageData> image, double originX, double originY, double originZ, double normalX,
            double normalY, double normalZ, vtkRenderer* renderer, vtkSmartPointer<vtkLookupTable> unused);

  // The prop the last call put into its renderer; null before the first call.
  vtkImageStack* CurrentStack() const { return stack.GetPointer(); }

  wxRichTextCtrl* outputPane = nullptr;  // set by the creator right after construction

private:
  vtkSmartPointer<vtkImageStack> stack;
};

// Kept by the main window for the whole run; it has no operation.
class CorticalMeasurements {
public:
  CorticalMeasurements() = default;
  ~CorticalMeasurements() = default;
};
