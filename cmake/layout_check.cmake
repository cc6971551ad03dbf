cmake_minimum_required(VERSION 3.20)
# Checks that every #include of the project runs the way the layout allows
# (docs/ARCHITECTURE.md):
#   base (text helpers, the run-time library loader) -> base only; every
#          folder may include it
#   core (app, song, screen, play) -> the core, console/console.h, files
#   console -> console only
#   files (writing files safely) -> files only
#   hosts: sound -> console, sound; terminal -> console, sound, terminal,
#          files; virtual_host -> console, virtual_host
#   formats (file formats) -> formats only
#   cli (the command line, program-level like main) -> core, console, files,
#          sound, virtual_host, formats, process, cli
#   process (the signals of each program, program-level) -> process, files
#   app/main.cpp, the main() of zimbela and zimbela98, which joins the core
#          to the terminal host and hands over to the command line -> the
#          core, console, files, terminal, process, cli (its own list: the
#          rest of app/ is core and may include none of these hosts)
#   fuzz (the fuzz targets, programs of their own around one reader or
#          decoder) -> core, console, formats, terminal, the tests' helpers;
#          never a host of a whole machine (virtual_host), the speaker or
#          the command line
# Run as: cmake -DSOURCE_DIR=<top> -P layout_check.cmake
# (tests/layout_check/ has trees of its own that show the check refusing and
# allowing what the rules say.)
set(core app song screen play)
set(allowed_base base)
set(allowed_console console)
set(allowed_files files)
set(allowed_sound console sound)
set(allowed_terminal console sound terminal files)
set(allowed_virtual_host console virtual_host)
set(allowed_formats formats)
set(allowed_cli ${core} console files sound virtual_host formats process cli)
set(allowed_process process files)
set(allowed_main ${core} console files terminal process cli)
set(allowed_fuzz ${core} console formats terminal tests)

# Whether `included` (a path from the top) may be included from `folder`
# (or "main" for app/main.cpp).
function(include_allowed folder included result)
  string(REGEX REPLACE "/.*" "" target_folder "${included}")
  if(target_folder STREQUAL "base")
    set(${result} TRUE PARENT_SCOPE)
  elseif(folder IN_LIST core)
    if(target_folder IN_LIST core OR target_folder STREQUAL "files" OR included STREQUAL "console/console.h")
      set(${result} TRUE PARENT_SCOPE)
    else()
      set(${result} FALSE PARENT_SCOPE)
    endif()
  elseif(target_folder IN_LIST allowed_${folder})
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(failures "")
foreach(folder base app song screen play console files sound terminal virtual_host formats process cli fuzz)
  file(GLOB files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file ${files})
    file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
    set(rules ${folder})
    if(relative STREQUAL "app/main.cpp")
      set(rules main)
    endif()
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" included "${line}")
      include_allowed(${rules} "${included}" allowed)
      if(NOT allowed)
        string(APPEND failures "  ${relative} includes ${included}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes against the layout's one-way rule:\n${failures}")
endif()
message(STATUS "layout: every include runs the allowed way")
