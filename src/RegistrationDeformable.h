#pragma once
// The deformable registration method of the section pairs: the program's own
// SyN method over 2-D float sections with displacement-field output. Its
// template implementation is instantiated once, in RegistrationDeformable.cpp.

#include "itkSyNImageRegistrationMethodModified.h"

#include <itkDisplacementFieldTransform.h>
#include <itkImage.h>
#include <itkPointSet.h>

using SectionWorkingImage = itk::Image<float, 2>;
using SectionFieldTransform = itk::DisplacementFieldTransform<double, 2>;
using SectionField = SectionFieldTransform::DisplacementFieldType;
using SectionPointSet = itk::PointSet<unsigned int, 2>;
using SectionRegistrationMethod = itk::ImageRegistrationMethodv4Modified<SectionWorkingImage, SectionWorkingImage,
                                                                         SectionFieldTransform, SectionWorkingImage,
                                                                         SectionPointSet>;
using SectionSyNMethod = itk::SyNImageRegistrationMethodModified<SectionWorkingImage, SectionWorkingImage,
                                                                 SectionFieldTransform, SectionWorkingImage,
                                                                 SectionPointSet>;

extern template class itk::ImageRegistrationMethodv4Modified<SectionWorkingImage, SectionWorkingImage,
                                                             SectionFieldTransform, SectionWorkingImage,
                                                             SectionPointSet>;
extern template class itk::SyNImageRegistrationMethodModified<SectionWorkingImage, SectionWorkingImage,
                                                              SectionFieldTransform, SectionWorkingImage,
                                                              SectionPointSet>;

// The same two methods over double-precision images, for the development
// driver of SyNImageRegistration::run.
using DoubleSectionImage = itk::Image<double, 2>;
using DoubleSectionRegistrationMethod =
    itk::ImageRegistrationMethodv4Modified<DoubleSectionImage, DoubleSectionImage, SectionFieldTransform,
                                           DoubleSectionImage, SectionPointSet>;
using DoubleSectionSyNMethod = itk::SyNImageRegistrationMethodModified<DoubleSectionImage, DoubleSectionImage,
                                                                       SectionFieldTransform, DoubleSectionImage,
                                                                       SectionPointSet>;

extern template class itk::ImageRegistrationMethodv4Modified<DoubleSectionImage, DoubleSectionImage,
                                                             SectionFieldTransform, DoubleSectionImage,
                                                             SectionPointSet>;
extern template class itk::SyNImageRegistrationMethodModified<DoubleSectionImage, DoubleSectionImage,
                                                              SectionFieldTransform, DoubleSectionImage,
                                                              SectionPointSet>;
