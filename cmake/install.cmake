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

# Debian package. Only the component above goes in, whatever else (test
# frameworks, for instance) may have install rules.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "zorveltest")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "zorveltest maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "one-shot SNMP link-test probe for the Orvane network manager")
set(CPACK_PACKAGE_DESCRIPTION [=[
zorveltest asks four SNMP agents for the operational status of one
interface each (IF-MIB ifOperStatus), derives the status of the test
(up, noResp or down) and, when it has changed, reports it with one SNMP
SET to the management product's agent on 127.0.0.1. It is started once
per test run with twelve arguments; see zorveltest(1).]=])
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};zorveltest;/")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "zorveltest maintainers")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The C++ runtime is linked in: dpkg-shlibdeps finds libc6 alone.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Debian wants manual pages compressed with gzip -9n; the plain install keeps
# zorveltest.1. This runs on the staging tree, before the .deb is made.
set(_zorvel_gzip_man "${PROJECT_BINARY_DIR}/packaging/gzip_man_pages.cmake")
file(WRITE "${_zorvel_gzip_man}" [=[
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1")
list(FILTER pages INCLUDE REGEX "/share/man/man1/[^/]+\\.1$")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()
]=])
set(CPACK_PRE_BUILD_SCRIPTS "${_zorvel_gzip_man}")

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
