cmake_minimum_required(VERSION 3.20)
# The layout check on a tree of its own (tests/layout_check/tree), whose
# files include what each folder's rule allows and what it refuses: the
# check fails there and names exactly the refused includes, no more.
# Run as: cmake -DSOURCE_DIR=<top> -P check_the_check.cmake
set(refused
  "app/main.cpp includes sound/speaker.h"
  "app/main.cpp includes formats/abc_reader.h"
  "app/main.cpp includes virtual_host/virtual_host.h"
  "app/zimbela_main.cpp includes terminal/terminal_host.h"
  "app/zimbela_main.cpp includes cli/cli_main.h"
  "app/zimbela_main.cpp includes process/process_signals.h"
  "base/ascii.h includes song/song_store.h"
  "base/ascii.h includes files/write_all.h"
  "base/ascii.h includes console/console.h"
  "song/song_store.cpp includes console/host.h"
  "song/song_store.cpp includes sound/speaker.h"
  "screen/editor_frame.h includes formats/score_layout.h"
  "console/console.cpp includes song/song_store.h"
  "files/safe_replace.cpp includes song/song_store.h"
  "files/safe_replace.cpp includes console/console.h"
  "formats/abc_reader.cpp includes files/safe_replace.h"
  "formats/abc_reader.cpp includes song/song_text.h"
  "sound/speaker.cpp includes terminal/terminal_host.h"
  "sound/speaker.cpp includes files/write_all.h"
  "terminal/terminal_host.cpp includes song/song_store.h"
  "terminal/terminal_host.cpp includes virtual_host/virtual_host.h"
  "virtual_host/virtual_host.cpp includes sound/speaker.h"
  "cli/cli_main.cpp includes terminal/terminal_host.h"
  "process/process_signals.cpp includes terminal/terminal_host.h"
  "process/process_signals.cpp includes cli/cli_main.h"
  "fuzz/song_file_fuzz.cpp includes sound/speaker.h"
  "fuzz/song_file_fuzz.cpp includes virtual_host/virtual_host.h")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR}/tests/layout_check/tree
                        -P ${SOURCE_DIR}/cmake/layout_check.cmake
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "The layout check passed a tree that breaks its rules:\n${output}")
endif()
string(REGEX MATCHALL "  [^ \n]+ includes [^ \n]+" reported "${output}")
list(TRANSFORM reported STRIP)
list(SORT reported)
list(SORT refused)
if(NOT reported STREQUAL refused)
  set(missed ${refused})
  list(REMOVE_ITEM missed ${reported})
  set(extra ${reported})
  list(REMOVE_ITEM extra ${refused})
  string(REPLACE ";" "\n  " missed "${missed}")
  string(REPLACE ";" "\n  " extra "${extra}")
  message(FATAL_ERROR "The layout check on its test tree\nmissed:\n  ${missed}\nrefused as well:\n  ${extra}\nIt said:\n${output}")
endif()
list(LENGTH refused count)
message(STATUS "layout check: the ${count} refused includes of its test tree, and only those")
