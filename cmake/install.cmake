# SPDX-License-Identifier: Apache-2.0
# Install layout of the probe (`cmake --install`, and the Debian package,
# which dh builds with it under /usr; see debian/).
#
# The probe looks for Orvane.ini by cutting the last 8 characters ("/" and a
# seven-character folder name) off its own directory, so it is installed in
# the seven-character folder "zprobes", directly below the folder that holds
# (or will hold) the management product's Orvane.ini:
#
#   <prefix>/lib/orvane/zprobes/zorveltest   the probe
#   <prefix>/lib/orvane/Orvane.ini.sample    commented sample, never read
#   <prefix>/bin/zorveltest                  symbolic link to the probe
#   <prefix>/share/man/man1/zorveltest.1     manual page
#
# The probe resolves /proc/self/exe, so it finds its real folder when started
# through the link. Orvane.ini itself is never installed, so an existing one
# is never overwritten.

set(ZORVEL_INSTALL_DIR "lib/orvane" CACHE STRING
    "Folder, relative to the install prefix, that holds Orvane.ini; the probe goes into its zprobes/ subfolder")
if(IS_ABSOLUTE "${ZORVEL_INSTALL_DIR}")
  message(FATAL_ERROR "ZORVEL_INSTALL_DIR must be relative to the install prefix")
endif()
set(ZORVEL_PROBE_DIR "${ZORVEL_INSTALL_DIR}/zprobes")

install(TARGETS zorveltest RUNTIME DESTINATION "${ZORVEL_PROBE_DIR}")

# The sample shows the built-in values.
configure_file("${PROJECT_SOURCE_DIR}/packaging/Orvane.ini.sample.in"
               "${PROJECT_BINARY_DIR}/packaging/Orvane.ini.sample" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/packaging/Orvane.ini.sample"
        DESTINATION "${ZORVEL_INSTALL_DIR}")

# bin/zorveltest: a relative link, made once in the build folder and
# installed as a link, so it is listed in install_manifest.txt.
file(RELATIVE_PATH _zorvel_link_target "/prefix/bin" "/prefix/${ZORVEL_PROBE_DIR}/zorveltest")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/packaging/bin")
file(CREATE_LINK "${_zorvel_link_target}" "${PROJECT_BINARY_DIR}/packaging/bin/zorveltest"
     SYMBOLIC)
install(FILES "${PROJECT_BINARY_DIR}/packaging/bin/zorveltest" DESTINATION bin)

install(FILES "${PROJECT_SOURCE_DIR}/doc/zorveltest.1" DESTINATION share/man/man1)
