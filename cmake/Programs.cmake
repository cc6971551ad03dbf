# The two real programs: zimbela (DOS/V) and zimbela98 (PC-98), the same core
# over the terminal host.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
find_package(Threads REQUIRED)

file(GLOB host_sources CONFIGURE_DEPENDS console/terminal_*.cpp console/speaker*.cpp)
list(FILTER host_sources EXCLUDE REGEX "/terminal_main\\.cpp$")
add_library(zimbela_host STATIC ${host_sources})
target_link_libraries(zimbela_host PUBLIC zimbela_core zimbela_console PkgConfig::NCURSESW Threads::Threads)

add_executable(zimbela console/terminal_main.cpp)
target_link_libraries(zimbela PRIVATE zimbela_core zimbela_host)

add_executable(zimbela98 console/terminal_main.cpp)
target_compile_definitions(zimbela98 PRIVATE ZIMBELA_PC98=1)
target_link_libraries(zimbela98 PRIVATE zimbela_core zimbela_host)
