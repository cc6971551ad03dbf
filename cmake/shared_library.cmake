# The soname of a library that the code opens at run time (base/shared_library.h),
# read from the library that pkg-config names, so that the name opened is
# the one of the library whose headers the code is compiled with:
#   zimbela_shared_library(<target> <PREFIX> <name>)
# <PREFIX> is that of an earlier pkg_check_modules, <name> the library's
# name (libsndfile.so: sndfile). Gives <target> the definitions
#   ZIMBELA_<PREFIX>_SONAME          "libsndfile.so.1"
#   ZIMBELA_<PREFIX>_VERSION_MAJOR   the module's version, which the code
#   ZIMBELA_<PREFIX>_VERSION_MINOR   checks against its header's (static_assert)
find_program(ZIMBELA_READELF NAMES readelf ${CMAKE_READELF} REQUIRED)

function(zimbela_shared_library target prefix name)
  set(library "")
  foreach(candidate ${${prefix}_LINK_LIBRARIES})
    get_filename_component(file_name "${candidate}" NAME)
    if(file_name MATCHES "^lib${name}\\.so")
      set(library "${candidate}")
      break()
    endif()
  endforeach()
  if(NOT library)
    message(FATAL_ERROR "lib${name}.so is not among the libraries of pkg-config's ${prefix}: ${${prefix}_LINK_LIBRARIES}")
  endif()
  execute_process(COMMAND ${ZIMBELA_READELF} -d "${library}"
                  OUTPUT_VARIABLE dynamic RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
    message(FATAL_ERROR "${library} has no soname")
  endif()
  set(soname "${CMAKE_MATCH_1}")
  if(NOT "${${prefix}_VERSION}" MATCHES "^([0-9]+)\\.([0-9]+)")
    message(FATAL_ERROR "pkg-config's ${prefix} has no version: '${${prefix}_VERSION}'")
  endif()
  target_compile_definitions(${target} PRIVATE
    ZIMBELA_${prefix}_SONAME="${soname}"
    ZIMBELA_${prefix}_VERSION_MAJOR=${CMAKE_MATCH_1}
    ZIMBELA_${prefix}_VERSION_MINOR=${CMAKE_MATCH_2})
  message(STATUS "${name}: opened at run time as ${soname} (${${prefix}_VERSION})")
endfunction()
