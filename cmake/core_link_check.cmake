# The one-way rule at link time. zimbela_core_link_check(NAME [EXCLUDE_FROM_ALL]
# [SOURCES file...]) makes a program of every object of the core's archive,
# taken whole, and the libraries of ZIMBELA_CORE_MAY_LINK alone (the archive
# is linked by its file, so nothing the core target links comes along). A
# core call into a host, the command line or anything else the core must not
# know is an undefined reference there, and the build fails.
function(zimbela_core_link_check name)
  cmake_parse_arguments(PARSE_ARGV 1 check "EXCLUDE_FROM_ALL" "" "SOURCES")
  set(exclude "")
  if(check_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  add_executable(${name} ${exclude} ${PROJECT_SOURCE_DIR}/cmake/core_link_check.cpp ${check_SOURCES})
  add_dependencies(${name} zimbela_core)
  target_link_libraries(${name} PRIVATE
    -Wl,--whole-archive $<TARGET_FILE:zimbela_core> -Wl,--no-whole-archive ${ZIMBELA_CORE_MAY_LINK})
endfunction()
