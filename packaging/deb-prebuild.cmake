# SPDX-License-Identifier: Apache-2.0
# Run by cpack on the staging tree before it makes the .deb
# (CPACK_PRE_BUILD_SCRIPTS, set in cmake/install.cmake):
#   - refuses a package whose version has no entry in packaging/changelog;
#   - compresses the manual page and the Debian changelog with gzip -9n (no
#     file name, no time stamp), as Debian wants. The plain install keeps
#     zorveltest.1;
#   - sets the modes Debian wants, whatever the umask of the configure, build
#     and cpack steps: folders 0755, files 0755 when executable, else 0644.
#     CPack makes the staged folders under the umask (0700 under umask 077).
if(NOT CPACK_ZORVEL_CHANGELOG_VERSION STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "packaging/changelog: the newest entry is for "
                      "${CPACK_ZORVEL_CHANGELOG_VERSION}, the package is ${CPACK_PACKAGE_VERSION}; "
                      "add an entry for ${CPACK_PACKAGE_VERSION}")
endif()

file(GLOB_RECURSE _zorvel_files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER _zorvel_files INCLUDE REGEX "/share/(man/man1/[^/]+\\.1|doc/zorveltest/changelog\\.Debian)$")
foreach(_zorvel_file IN LISTS _zorvel_files)
  execute_process(COMMAND gzip -9nf "${_zorvel_file}" RESULT_VARIABLE _zorvel_rc)
  if(NOT _zorvel_rc EQUAL 0)
    message(FATAL_ERROR "gzip ${_zorvel_file} failed")
  endif()
endforeach()

# X: executable for folders and for files some user can already execute.
# chmod -R leaves symbolic links, and what they point to, alone.
execute_process(COMMAND chmod -R u=rwX,go=rX "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
                RESULT_VARIABLE _zorvel_rc)
if(NOT _zorvel_rc EQUAL 0)
  message(FATAL_ERROR "chmod of the staged package tree failed")
endif()
