# SPDX-License-Identifier: Apache-2.0
# Install layout and Debian package of the probe.
#
# The probe looks for Orvane.ini by cutting the last 8 characters ("/" and a
# seven-character folder name) off its own directory, so it is installed in
# the seven-character folder "zprobes", directly below the folder that holds
# (or will hold) the management product's Orvane.ini:
#
#   <prefix>/lib/orvane/zprobes/zorveltest   the probe
#   <prefix>/lib/orvane/Orvane.ini.sample    commented sample, never read
#   <prefix>/bin/zorveltest                  symbolic link to the probe
#   <prefix>/share/man/man1/zorveltest.1     manual page (.1.gz in the .deb)
#
# The probe resolves /proc/self/exe, so it finds its real folder when started
# through the link. Orvane.ini itself is never installed, so an existing one
# is never overwritten. `cpack -G DEB` in the build folder makes the package.

set(ZORVEL_INSTALL_DIR "lib/orvane" CACHE STRING
    "Folder, relative to the install prefix, that holds Orvane.ini; the probe goes into its zprobes/ subfolder")
if(IS_ABSOLUTE "${ZORVEL_INSTALL_DIR}")
  message(FATAL_ERROR "ZORVEL_INSTALL_DIR must be relative to the install prefix")
endif()
set(ZORVEL_PROBE_DIR "${ZORVEL_INSTALL_DIR}/zprobes")

install(TARGETS zorveltest RUNTIME DESTINATION "${ZORVEL_PROBE_DIR}"
        COMPONENT zorveltest)

# The sample shows the built-in values.
configure_file("${PROJECT_SOURCE_DIR}/packaging/Orvane.ini.sample.in"
               "${PROJECT_BINARY_DIR}/packaging/Orvane.ini.sample" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/packaging/Orvane.ini.sample"
        DESTINATION "${ZORVEL_INSTALL_DIR}" COMPONENT zorveltest)

# bin/zorveltest: a relative link, made once in the build folder and
# installed as a link, so it is listed in install_manifest.txt.
file(RELATIVE_PATH _zorvel_link_target "/prefix/bin" "/prefix/${ZORVEL_PROBE_DIR}/zorveltest")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/packaging/bin")
file(CREATE_LINK "${_zorvel_link_target}" "${PROJECT_BINARY_DIR}/packaging/bin/zorveltest"
     SYMBOLIC)
install(FILES "${PROJECT_BINARY_DIR}/packaging/bin/zorveltest"
        DESTINATION bin COMPONENT zorveltest)

install(FILES "${PROJECT_SOURCE_DIR}/doc/zorveltest.1"
        DESTINATION share/man/man1 COMPONENT zorveltest)

# Debian package. Only the components above and below go in, whatever else
# (test frameworks, for instance) may have install rules.
#
# Version: PROJECT_VERSION plus the Debian revision of the newest entry in
# packaging/changelog, which must be for PROJECT_VERSION (cpack refuses the
# package otherwise: add an entry when the version changes).
set(ZORVEL_PACKAGE_MAINTAINER "zorveltest maintainers <maintainers@zorveltest.invalid>"
    CACHE STRING
    "Maintainer field of the Debian package: \"Name <address>\", a role address, not a person's")
set(_zorvel_changelog "${PROJECT_SOURCE_DIR}/packaging/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_zorvel_changelog}")
file(STRINGS "${_zorvel_changelog}" _zorvel_changelog_top LIMIT_COUNT 1)
file(STRINGS "${_zorvel_changelog}" _zorvel_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT _zorvel_changelog_top MATCHES "^zorveltest \\(([^ ()]+)-([0-9A-Za-z.+~]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: first line is not \"zorveltest (VERSION-REVISION) ...\"")
endif()
set(_zorvel_changelog_version "${CMAKE_MATCH_1}")
set(_zorvel_debian_revision "${CMAKE_MATCH_2}")
if(NOT _zorvel_changelog_version STREQUAL PROJECT_VERSION)
  message(WARNING "packaging/changelog has no entry for version ${PROJECT_VERSION} "
                  "(newest: ${_zorvel_changelog_version}); cpack will refuse to package")
endif()
# The newest entry's date: the packages' time stamp when the source folder is
# no git checkout (see packaging/cpack-project.cmake).
if(NOT _zorvel_changelog_trailer MATCHES ">  (.+)$")
  message(FATAL_ERROR "packaging/changelog: no \" -- NAME <ADDRESS>  DATE\" line")
endif()
execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" +%s
                OUTPUT_VARIABLE _zorvel_changelog_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _zorvel_rc)
if(NOT _zorvel_rc EQUAL 0 OR NOT _zorvel_changelog_epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "packaging/changelog: cannot read the date \"${CMAKE_MATCH_1}\"")
endif()

# Debian's copyright, changelog and lintian overrides: in the package only,
# not in a plain `cmake --install` (EXCLUDE_FROM_ALL; cpack names the
# component).
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright"
        DESTINATION share/doc/zorveltest COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES "${_zorvel_changelog}" RENAME changelog.Debian
        DESTINATION share/doc/zorveltest COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides" RENAME zorveltest
        DESTINATION share/lintian/overrides COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "zorveltest")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${ZORVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "one-shot SNMP link-test probe for the Orvane network manager")
set(CPACK_PACKAGE_DESCRIPTION [=[
zorveltest asks four SNMP agents for the operational status of one
interface each (IF-MIB ifOperStatus), derives the status of the test
(up, noResp or down) and, when it has changed, reports it with one SNMP
SET to the management product's agent on 127.0.0.1. It is started once
per test run with twelve arguments; see zorveltest(1).]=])
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};zorveltest;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${_zorvel_debian_revision}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZORVEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The C++ runtime is linked in: dpkg-shlibdeps finds libc6 alone.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Reproducible: the same source gives the same .deb, byte for byte. CPack
# already sorts the entries, makes them root:root and takes their time stamps
# from SOURCE_DATE_EPOCH; cpack-project.cmake sets that. The modes of the
# staged folders and files are set by the pre-build script and those of the
# ar members by the post-build script, so none depends on the umask.

# On purge the postrm removes the debug logs the probe wrote, and the folders
# when they are then empty.
set(ZORVEL_PACKAGE_INSTALL_DIR "${CPACK_PACKAGING_INSTALL_PREFIX}/${ZORVEL_INSTALL_DIR}")
set(ZORVEL_PACKAGE_PROBE_DIR "${CPACK_PACKAGING_INSTALL_PREFIX}/${ZORVEL_PROBE_DIR}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/postrm.in"
               "${PROJECT_BINARY_DIR}/packaging/postrm" @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/packaging/postrm")
# Control files 0644, scripts 0755, whatever the umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/packaging/cpack-project.cmake")
set(CPACK_ZORVEL_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_ZORVEL_CHANGELOG_VERSION "${_zorvel_changelog_version}")
set(CPACK_ZORVEL_CHANGELOG_EPOCH "${_zorvel_changelog_epoch}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/deb-prebuild.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/deb-postbuild.cmake")

include(CPack)

# A sanitizer build needs its runtime libraries and is no build to ship.
if(ZORVEL_TESTS AND NOT ZORVEL_SANITIZE)
  add_test(NAME package_contents
           COMMAND "${CMAKE_COMMAND}" -E env
                   "CMAKE=${CMAKE_COMMAND}" "CPACK=${CMAKE_CPACK_COMMAND}"
                   bash "${PROJECT_SOURCE_DIR}/tests/package/check_package.sh"
                   "${PROJECT_BINARY_DIR}")
  # As root it installs and removes the package: nothing else may run then.
  set_tests_properties(package_contents PROPERTIES TIMEOUT 300 RUN_SERIAL ON)
endif()
