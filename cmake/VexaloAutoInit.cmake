# The toolkit's module initialisation, with the generated header named by its
# file name alone and found through the include path. The toolkit's own
# function puts the header's absolute path into every compile line, so two
# build folders of the same sources could never share a cached object.
function(vexalo_autoinit)
  vtk_module_autoinit(TARGETS ${ARGN} MODULES ${VTK_LIBRARIES})
  foreach(target IN LISTS ARGN)
    get_target_property(defines ${target} COMPILE_DEFINITIONS)
    if(NOT defines)
      continue()
    endif()
    string(REPLACE "\"${CMAKE_BINARY_DIR}/CMakeFiles/vtkModuleAutoInit_" "\"vtkModuleAutoInit_" defines "${defines}")
    set_target_properties(${target} PROPERTIES COMPILE_DEFINITIONS "${defines}")
    target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/CMakeFiles)
  endforeach()
endfunction()
