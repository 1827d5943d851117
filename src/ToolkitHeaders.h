#pragma once
// The toolkit headers that most units of the program and its tests include,
// compiled once per target as a precompiled header. Parsing them is the
// larger part of compiling a window or page unit, so this list holds only
// headers that are stable and included widely; template-heavy filter headers
// stay in the units that instantiate them.
//
// The order matters: wx/wx.h must come before the other wx headers.

#include <wx/wx.h>
#include <wx/appprogress.h>
#include <wx/bmpcbox.h>
#include <wx/filename.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/splitter.h>
#include <wx/statbox.h>
#include <wx/tglbtn.h>

#include <itkImage.h>
#include <itkImageDuplicator.h>
#include <itkImageRegion.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkIndex.h>
#include <itkPoint.h>
#include <itkRGBPixel.h>

#include <vtkActor.h>
#include <vtkActor2D.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkColorTransferFunction.h>
#include <vtkExtractVOI.h>
#include <vtkImageActor.h>
#include <vtkImageBlend.h>
#include <vtkImageData.h>
#include <vtkImageInterpolator.h>
#include <vtkImageMapToColors.h>
#include <vtkImageProperty.h>
#include <vtkImageResliceMapper.h>
#include <vtkImageSlice.h>
#include <vtkLookupTable.h>
#include <vtkMatrix4x4.h>
#include <vtkPlane.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkScalarBarActor.h>
#include <vtkSmartPointer.h>
#include <vtkTextActor.h>
#include <vtkTextActor3D.h>
#include <vtkTrivialProducer.h>
#include <vtkWorldPointPicker.h>

#include <armadillo>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>
