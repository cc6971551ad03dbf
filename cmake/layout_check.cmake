cmake_minimum_required(VERSION 3.20)
# Checks that every #include of the project runs the way the layout allows:
#   core (app, song, screen, play) -> console/console.h and files/ only
#   console -> console only
#   files (writing files safely) -> files only
#   hosts: sound -> console, sound; terminal -> console, sound, terminal,
#          files; virtual_host -> console, virtual_host
#   formats (file formats) -> formats only
#   cli (the command line, program-level like main) -> core, console, files,
#          sound, virtual_host, formats, cli
# app/main.cpp, which joins the core to the terminal host, may include both,
# and the command line.
# Run as: cmake -DSOURCE_DIR=<top> -P layout_check.cmake
set(core app song screen play)
set(allowed_console console)
set(allowed_files files)
set(allowed_sound console sound)
set(allowed_terminal console sound terminal files)
set(allowed_virtual_host console virtual_host)
set(allowed_formats formats)
set(allowed_cli app song screen play console files sound virtual_host formats cli)

set(failures "")
foreach(folder app song screen play console files sound terminal virtual_host formats cli)
  file(GLOB files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file ${files})
    file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
    if(relative STREQUAL "app/main.cpp")
      continue()
    endif()
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" included "${line}")
      string(REGEX REPLACE "/.*" "" target_folder "${included}")
      if(folder IN_LIST core)
        if(target_folder IN_LIST core OR target_folder STREQUAL "files" OR included STREQUAL "console/console.h")
          continue()
        endif()
      else()
        if(target_folder IN_LIST allowed_${folder})
          continue()
        endif()
      endif()
      string(APPEND failures "  ${relative} includes ${included}\n")
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes against the layout's one-way rule:\n${failures}")
endif()
message(STATUS "layout: every include runs the allowed way")
