# The Debian package of the program (cpack -G DEB in a build tree): what `cmake --install`
# lays out under /usr, and the documents Debian asks of every package: the copyright file
# (machine-readable), the changelog and the manual page.
# The package holds the program and its libraries only: installing builds nothing else, and
# a tree in which they are not built fails to install them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME lorewell)
set(CPACK_PACKAGE_VERSION "${LW_APP_VERSION}")
set(CPACK_PACKAGE_VENDOR "Lorewell")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Adaptive music and ambiences for tabletop role-playing sessions")
# One line per line of the control file's extended description, which stays within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
  "A soundboard for game masters: a control wheel of locations, situations, moods\n"
  "and sound effects, played by its own real-time audio engine.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(LW_PACKAGE_MAINTAINER "Seed 99f4b3a5 maintainers <maintainers@users.noreply.c-seed-99f4b3a5.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LW_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# Opened at run time, so no library names them: the icon font and the preview player's
# decoders (the web view's helper process comes with Qt WebEngine's own dependencies).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-material-design-icons-iconfont, gstreamer1.0-plugins-base")
# The secure store needs a Secret Service on the session bus; WAV previews need the good plug-ins.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, gstreamer1.0-plugins-good")

# The dependencies on the libraries the program and its own libraries link are read from
# the files by dpkg-shlibdeps when cpack packs (cmake/deb_depends.cmake). CPack's own
# reading (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) stays off: with it, CPack also adds maintainer
# scripts calling ldconfig for any library below /usr/lib, lorewell/ included, though
# nothing there is in the dynamic linker's search path.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
if(TARGET lorewell AND TARGET LorewellApp AND TARGET LorewellWebView AND TARGET vyx_bridge AND TARGET VyxEngine)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/lorewell_deb_depends.cmake)
  file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT
"set(LW_DEB_ELF_FILES [[$<TARGET_FILE:lorewell>]] [[$<TARGET_FILE:LorewellApp>]] [[$<TARGET_FILE:LorewellWebView>]]
  [[$<TARGET_FILE:vyx_bridge>]] [[$<TARGET_FILE:VyxEngine>]])
set(LW_DEB_PRIVATE_DIRS [[$<TARGET_FILE_DIR:LorewellApp>]] [[$<TARGET_FILE_DIR:vyx_bridge>]] [[$<TARGET_FILE_DIR:VyxEngine>]])
set(LW_DEB_WORK_DIR [[${CMAKE_BINARY_DIR}/deb-depends]])
include([[${PROJECT_SOURCE_DIR}/cmake/deb_depends.cmake]])
")
endif()

# The date of the package's documents: SOURCE_DATE_EPOCH when set, else the time of the
# commit built, so that the same commit packs the same bytes.
set(LW_PACKAGE_GIT_HASH "")
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct:%h
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE git_commit
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_result)
    if(git_result EQUAL 0 AND git_commit MATCHES "^([0-9]+):([0-9a-f]+)$")
      set(LW_PACKAGE_GIT_HASH "${CMAKE_MATCH_2}")
      # string(TIMESTAMP) formats SOURCE_DATE_EPOCH; set for these lines only.
      set(ENV{SOURCE_DATE_EPOCH} "${CMAKE_MATCH_1}")
      set(lw_unset_source_date ON)
    endif()
  endif()
endif()
string(TIMESTAMP LW_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP LW_PACKAGE_DAY "%Y-%m-%d" UTC)
string(TIMESTAMP LW_PACKAGE_YEAR "%Y" UTC)
if(lw_unset_source_date)
  unset(ENV{SOURCE_DATE_EPOCH})
endif()

set(LW_PACKAGE_DOC_DIR ${CMAKE_BINARY_DIR}/package-documents)

# Writes FILE only when its text changes, so that what is made from it is not made again.
function(lw_write_if_changed file text)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${file} "${text}")
endfunction()

# The field text of a deb822 paragraph from TEXT: its words wrapped within 80 columns, each
# line led by INDENT.
function(lw_deb822_wrap out text indent)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  string(STRIP "${text}" text)
  string(REPLACE " " ";" words "${text}")
  set(line "")
  set(wrapped "")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(line STREQUAL "")
      set(line "${indent}${word}")
    elseif(length GREATER 79)
      string(APPEND wrapped "${line}\n")
      set(line "${indent}${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  set(${out} "${wrapped}${line}\n" PARENT_SCOPE)
endfunction()

# A text with its own line breaks as the continuation lines of a deb822 field: each line
# led by a space, an empty line written as " .".
function(lw_deb822_lines out text)
  string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
  string(STRIP "${text}" text)
  string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
  string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  set(${out} " ${text}\n" PARENT_SCOPE)
endfunction()

# The copyright file. The program's own terms are the licence section of the terms and
# conditions it shows; the interface font's are those of its licence file; the libraries and
# fonts the program is built with and links are named with the licences of the texts it
# installs (the licence table in app/CMakeLists.txt).
file(READ ${PROJECT_SOURCE_DIR}/app/assets/docs/Terms_and_Conditions.md lw_terms)
if(NOT lw_terms MATCHES "\n## Licence\n+([^#]+)")
  message(FATAL_ERROR "The terms and conditions have no Licence section")
endif()
lw_deb822_wrap(lw_program_terms "All rights reserved. ${CMAKE_MATCH_1}" " ")
lw_deb822_wrap(lw_program_terms_end
  "The terms and conditions in full are shown by the program (About, Terms & Conditions)." " ")
file(READ ${PROJECT_SOURCE_DIR}/app/assets/fonts/OFL-Poppins.txt lw_font_licence)
if(NOT lw_font_licence MATCHES "^Copyright ([0-9]+ [^(]+\\([^)]+\\))")
  message(FATAL_ERROR "OFL-Poppins.txt does not start with its copyright line")
endif()
set(lw_font_copyright "${CMAKE_MATCH_1}")
string(FIND "${lw_font_licence}" "This Font Software is licensed" lw_font_start)
string(SUBSTRING "${lw_font_licence}" ${lw_font_start} -1 lw_font_licence)
lw_deb822_lines(lw_font_licence "${lw_font_licence}")
lw_deb822_wrap(lw_linked
  "Lorewell is built with, and links, the libraries and fonts below, each under its own
  licence. Their copyright files, as their Debian packages give them (the interface font's
  from the font itself), are installed in /usr/share/lorewell/licences under the names
  given, and the program's licence list shows them:" " ")
foreach(entry IN LISTS LW_PACKAGE_LICENCES)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 description)
  list(GET fields 2 terms)
  list(GET fields 3 file)
  lw_deb822_wrap(line "- ${name}: ${terms} (${file}). ${description}." " ")
  string(REGEX REPLACE "\n (.)" "\n   \\1" line "${line}")
  string(APPEND lw_linked_list "${line}")
endforeach()
lw_write_if_changed(${LW_PACKAGE_DOC_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Lorewell
Upstream-Contact: ${LW_PACKAGE_MAINTAINER}
Comment:
${lw_linked} .
${lw_linked_list}
Files: *
Copyright: ${LW_PACKAGE_YEAR} Lorewell
License: Lorewell

Files: app/assets/fonts/poppins-*.woff app/assets/fonts/OFL-Poppins.txt
Copyright: ${lw_font_copyright}
License: OFL-1.1

License: Lorewell
${lw_program_terms} .
${lw_program_terms_end}
License: OFL-1.1
${lw_font_licence}")

# The changelog of a native package: one entry, for the version packed.
set(lw_distribution unstable)
if(EXISTS /etc/os-release)
  file(STRINGS /etc/os-release lw_codename REGEX "^VERSION_CODENAME=")
  if(lw_codename MATCHES "^VERSION_CODENAME=([a-z]+)$")
    set(lw_distribution "${CMAKE_MATCH_1}")
  endif()
endif()
set(lw_change "Lorewell ${LW_APP_VERSION}.")
if(LW_PACKAGE_GIT_HASH)
  set(lw_change "Lorewell ${LW_APP_VERSION}, built from commit ${LW_PACKAGE_GIT_HASH}.")
endif()
lw_write_if_changed(${LW_PACKAGE_DOC_DIR}/changelog
"lorewell (${LW_APP_VERSION}) ${lw_distribution}; urgency=medium

  * ${lw_change}

 -- ${LW_PACKAGE_MAINTAINER}  ${LW_PACKAGE_DATE}
")

configure_file(${PROJECT_SOURCE_DIR}/host/lorewell.1.in ${LW_PACKAGE_DOC_DIR}/lorewell.1 @ONLY)

# Compressed as Debian wants them: the most, and without the file's name and time, so that
# the same text makes the same bytes.
find_program(LW_GZIP gzip REQUIRED)
foreach(document changelog lorewell.1)
  add_custom_command(OUTPUT ${LW_PACKAGE_DOC_DIR}/${document}.gz
    COMMAND ${LW_GZIP} -9nkf ${LW_PACKAGE_DOC_DIR}/${document}
    DEPENDS ${LW_PACKAGE_DOC_DIR}/${document}
    COMMENT "Compressing the package's ${document}"
    VERBATIM)
  list(APPEND lw_compressed ${LW_PACKAGE_DOC_DIR}/${document}.gz)
endforeach()
add_custom_target(lorewell_package_documents ALL DEPENDS ${lw_compressed})
install(FILES ${LW_PACKAGE_DOC_DIR}/copyright ${LW_PACKAGE_DOC_DIR}/changelog.gz DESTINATION share/doc/lorewell)
install(FILES ${LW_PACKAGE_DOC_DIR}/lorewell.1.gz DESTINATION share/man/man1)

include(CPack)
