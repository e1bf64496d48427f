# Run by cpack before it packs (CPACK_PROJECT_CONFIG_FILE, written by deb_package.cmake with
# the build tree's files): the package's dependencies on the libraries that the program and
# its own libraries link, read from those files by dpkg-shlibdeps, ahead of the ones named by
# hand. Our own libraries are found in the build tree's folders and need no package.
#   LW_DEB_ELF_FILES     the program and the libraries the package installs
#   LW_DEB_PRIVATE_DIRS  the build tree's folders of our own libraries
#   LW_DEB_WORK_DIR      a folder of the build tree to work in
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(LW_SHLIBDEPS dpkg-shlibdeps)
if(NOT LW_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps is missing (Debian's dpkg-dev): the package's dependencies cannot be read")
endif()
# dpkg-shlibdeps reads the package's name from debian/control under the folder it runs in.
file(REMOVE_RECURSE ${LW_DEB_WORK_DIR})
file(WRITE ${LW_DEB_WORK_DIR}/debian/control "")
set(lw_private_options "")
foreach(dir IN LISTS LW_DEB_PRIVATE_DIRS)
  list(APPEND lw_private_options "-l${dir}")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
    ${LW_SHLIBDEPS} ${lw_private_options} --ignore-missing-info -O ${LW_DEB_ELF_FILES}
  WORKING_DIRECTORY ${LW_DEB_WORK_DIR}
  OUTPUT_VARIABLE lw_shlibdeps_output
  ERROR_VARIABLE lw_shlibdeps_errors
  RESULT_VARIABLE lw_shlibdeps_result)
file(REMOVE_RECURSE ${LW_DEB_WORK_DIR})
if(NOT lw_shlibdeps_result EQUAL 0 OR NOT lw_shlibdeps_output MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps could not read the package's dependencies "
    "(${lw_shlibdeps_result}):\n${lw_shlibdeps_errors}${lw_shlibdeps_output}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}, ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
