/*
 * Fills the imaging toolkit's process-wide factory registries so that its generic readers and
 * writers can find a format class at run time, and reports which image formats are in place.
 * Registration runs behind a once-only guard, while the name query reads the same registry without
 * triggering it. Code that wants the full list must therefore register first.
 */
#include "IOFactories.h"

#include <itkBMPImageIOFactory.h>
#include <itkBioRadImageIOFactory.h>
#include <itkBruker2dseqImageIOFactory.h>
#include <itkGDCMImageIOFactory.h>
#include <itkGE4ImageIOFactory.h>
#include <itkGE5ImageIOFactory.h>
#include <itkGiplImageIOFactory.h>
#include <itkHDF5ImageIOFactory.h>
#include <itkHDF5TransformIOFactory.h>
#include <itkImageIOBase.h>
#include <itkJPEGImageIOFactory.h>
#include <itkLSMImageIOFactory.h>
#include <itkMINCImageIOFactory.h>
#include <itkMRCImageIOFactory.h>
#include <itkMatlabTransformIOFactory.h>
#include <itkMetaImageIOFactory.h>
#include <itkNiftiImageIOFactory.h>
#include <itkNrrdImageIOFactory.h>
#include <itkObjectFactoryBase.h>
#include <itkPNGImageIOFactory.h>
#include <itkStimulateImageIOFactory.h>
#include <itkTIFFImageIOFactory.h>
#include <itkTransformFactoryBase.h>
#include <itkTxtTransformIOFactory.h>
#include <itkVTKImageIOFactory.h>

#include <mutex>

namespace {

void RegisterAll()
{
  // Each call appends to the registry, and readers probe in that order, so moving a line can
  // change which class opens a file that two formats accept.
  itk::BMPImageIOFactory::RegisterOneFactory();
  itk::BioRadImageIOFactory::RegisterOneFactory();
  itk::Bruker2dseqImageIOFactory::RegisterOneFactory();
  itk::GDCMImageIOFactory::RegisterOneFactory();
  itk::GE4ImageIOFactory::RegisterOneFactory();
  itk::GE5ImageIOFactory::RegisterOneFactory();
  itk::GiplImageIOFactory::RegisterOneFactory();
  itk::HDF5ImageIOFactory::RegisterOneFactory();
  itk::JPEGImageIOFactory::RegisterOneFactory();
  itk::LSMImageIOFactory::RegisterOneFactory();
  itk::MINCImageIOFactory::RegisterOneFactory();
  itk::MRCImageIOFactory::RegisterOneFactory();
  itk::MetaImageIOFactory::RegisterOneFactory();
  itk::NiftiImageIOFactory::RegisterOneFactory();
  itk::NrrdImageIOFactory::RegisterOneFactory();
  itk::PNGImageIOFactory::RegisterOneFactory();
  itk::StimulateImageIOFactory::RegisterOneFactory();
  itk::TIFFImageIOFactory::RegisterOneFactory();
  itk::VTKImageIOFactory::RegisterOneFactory();

  itk::HDF5TransformIOFactory::RegisterOneFactory();
  itk::MatlabTransformIOFactory::RegisterOneFactory();
  itk::TxtTransformIOFactory::RegisterOneFactory();
  // Transform readers create objects from the class name stored in the file, which works only for
  // types registered here.
  itk::TransformFactoryBase::RegisterDefaultTransforms();
}

}  // namespace

void RegisterImageAndTransformIOFactories()
{
  // The registration threads read and write files too; the toolkit's
  // registries are not safe to fill from two threads at once.
  static std::once_flag once;
  // Concurrent callers block until the first finishes, so none returns with a half-filled
  // registry. If registration throws, the flag stays unset and a later call tries again.
  std::call_once(once, RegisterAll);
}

std::vector<std::string> RegisteredImageIONames()
{
  std::vector<std::string> names;
  // Creates one temporary object per matching factory, released as the loop advances.
  for (itk::LightObject::Pointer object : itk::ObjectFactoryBase::CreateAllInstance("itkImageIOBase")) {
    // The registry hands back base-class pointers; an object that is not an image IO is skipped.
    if (auto* io = dynamic_cast<itk::ImageIOBase*>(object.GetPointer()))
      names.emplace_back(io->GetNameOfClass());
  }
  return names;
}
