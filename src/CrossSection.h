#pragma once
// The oblique plane of the 3D view: one resliced plane of an image, through a
// point with a normal, shown as a single prop in a renderer. Each call
// replaces the prop of the previous one.

#include <itkImage.h>

#include <vtkImageStack.h>
#include <vtkLookupTable.h>
#include <vtkSmartPointer.h>

#include <string>

class vtkImageData;
class vtkPolyData;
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

  using ImageType = itk::Image<float, 3>;
  // Resamples the 50 x 50 section (spacing 1) of `image` on the plane through
  // the centre with normal n, its second axis turned towards up, keeps it
  // and writes it to sectionFile when that is set. 0 on success, 1 after a
  // toolkit error (printed to standard error).
  double GetArea(ImageType::Pointer image, double cx, double cy, double cz, double nx, double ny, double nz,
                 double ux, double uy, double uz);
  // Value-weighted centre, area, second moments and section modulus of the
  // kept section, printed and stored below.
  void GetMeasurements();
  std::string sectionFile;        // where GetArea writes the section; empty: not written
  ImageType::Pointer section;     // the last section GetArea made
  double CSMI = 0.0;              // polar second moment, cm^4
  double area = 0.0;              // cm^2
  double sectionModulus = 0.0;    // cm^3

private:
  vtkSmartPointer<vtkImageStack> stack;
};

// The measures of a section whose pixel values, divided by 1850, weigh its
// pixels: coordinates in millimetres become centimetres, a pixel of the
// section's spacing covers 0.1 s0 x 0.1 s1 cm^2.
struct SectionMeasures {
  double centreX = 0, centreY = 0;  // mm
  double area = 0;                  // cm^2, from the count of pixels of non-zero weight
  double CSMImax = 0, CSMImin = 0, CSMI = 0;
  double sectionModulus = 0;        // CSMI / largest distance from the centre, not a number for one pixel
};
SectionMeasures MeasureSection(const itk::Image<float, 3>* section);

// Per-vertex values of a surface sampled from a grey image (trilinear), set
// as the surface's point scalars "Colors". Kept by the main window for the
// whole run; it holds no state.
class CorticalMeasurements {
public:
  using ImageType = itk::Image<float, 3>;

  CorticalMeasurements() = default;
  ~CorticalMeasurements() = default;

  // Mode 1: at each vertex the largest image value at the depths 0, 0.5, ...,
  // 4.5 beneath it (against its point normal), never below 0; samples outside
  // the image are skipped. A surface without point normals gets them first.
  // Any other mode writes 0 everywhere.
  void SetCorticalMeasurements(vtkSmartPointer<vtkPolyData> mesh, ImageType* image, int mode);
  // Mode 1: the image value at each vertex, 300 outside the image; then the
  // three corners of every triangle that lies in a plane of constant x, y or
  // z are set to 300. Any other mode writes 300 everywhere.
  void SetDistanceMeasurements(vtkSmartPointer<vtkPolyData> mesh, ImageType* image, int mode);
};
