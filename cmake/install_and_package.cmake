# Install rules and the Debian package. `cmake --install BUILD --prefix P`
# puts zimbela and zimbela98 in P/bin (stripped), the man page in
# P/share/man/man1, zimbela98(1) being a link to zimbela(1), and the
# copyright file and changelog in P/share/doc/zimbela. CPack makes the
# Debian package from the same rules (make deb); dpkg-shlibdeps gives its
# dependencies from the libraries the programs link.
include(GNUInstallDirs)

# The package's maintainer, here and nowhere else: the control file's
# Maintainer, the changelog's trailer, the copyright's contact.
set(ZIMBELA_MAINTAINER "ZIMBELA developers <dev@zimbela.org>" CACHE STRING "Maintainer of the Debian package")
string(REGEX REPLACE " *<.*" "" ZIMBELA_MAINTAINER_NAME "${ZIMBELA_MAINTAINER}")

# The man page, with the version filled in and compressed as Debian keeps
# man pages (gzip -n: the same bytes on every build).
set(man_dir ${PROJECT_BINARY_DIR}/man)
set(ZIMBELA_VERSION ${PROJECT_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/docs/zimbela.1 ${man_dir}/zimbela.1 @ONLY)
add_custom_command(OUTPUT ${man_dir}/zimbela.1.gz
  COMMAND gzip -9 -n -c zimbela.1 > zimbela.1.gz
  DEPENDS ${man_dir}/zimbela.1
  WORKING_DIRECTORY ${man_dir}
  COMMENT "Compressing the man page")
add_custom_target(man_page ALL DEPENDS ${man_dir}/zimbela.1.gz)
file(CREATE_LINK zimbela.1.gz ${man_dir}/zimbela98.1.gz SYMBOLIC)

# The copyright file as it is, the changelog compressed as Debian keeps it.
set(doc_dir ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/docs/copyright ${doc_dir}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/docs/changelog ${doc_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${doc_dir}/changelog.gz
  COMMAND gzip -9 -n -c changelog > changelog.gz
  DEPENDS ${doc_dir}/changelog
  WORKING_DIRECTORY ${doc_dir}
  COMMENT "Compressing the changelog")
add_custom_target(changelog ALL DEPENDS ${doc_dir}/changelog.gz)

if(ZIMBELA_PROGRAMS)
  install(TARGETS zimbela zimbela98 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Stripped as Debian strips: no symbols beyond those needed, no .comment
  # and .note sections.
  if(CMAKE_STRIP)
    install(CODE "
      foreach(program zimbela zimbela98)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                        RESULT_VARIABLE stripped)
        if(NOT stripped EQUAL 0)
          message(FATAL_ERROR \"strip \${program} failed\")
        endif()
      endforeach()")
  endif()
endif()
install(FILES ${man_dir}/zimbela.1.gz ${man_dir}/zimbela98.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${doc_dir}/copyright ${doc_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zimbela)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal editor and player for single-voice beep melodies")
set(CPACK_PACKAGE_DESCRIPTION "A full-screen editor and player for melodies of one voice in the
terminal: a grand staff on an 80x25 text screen, notes edited with single
keys, repeat marks, playback as a square-wave tone, one plain-text song
file. Exports songs to WAV, FLAC, Ogg, MIDI, MusicXML and ABC, and imports
MIDI files and ABC tunes.")
set(CPACK_PACKAGE_CONTACT "${ZIMBELA_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)  # the install rules strip
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the sound server's
# client, the export's audio files and its compressed scores (the program
# runs silently and says so without the first, an export says so without
# the others); SDL2 only where there is no PulseAudio-protocol server.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpulse0, libsndfile1, libzip4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0")
include(CPack)
