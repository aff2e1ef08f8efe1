# SPDX-License-Identifier: Apache-2.0
# Debian's hardening for the probe, which parses what the network sends it:
# stack protector (strong), stack-clash protection, _FORTIFY_SOURCE, format
# checks, full RELRO with eager binding (BIND_NOW) and a position-independent
# executable.
#
# Where dpkg-buildflags exists, its hardening flags are taken, with every
# hardening feature on (DEB_BUILD_MAINT_OPTIONS=hardening=+all), so a newer
# dpkg's additions (control-flow protection, a higher fortify level) come
# with it. Only the hardening flags: its -g and -O levels would fight
# CMAKE_BUILD_TYPE, and its path maps and -Wdate-time are no hardening. Each
# kind of flag it does not give (all of them, without dpkg-buildflags) is
# added from the list below: Debian 12's dpkg has no stack-clash protection
# yet. PIE is CMake's POSITION_INDEPENDENT_CODE. ZORVEL_HARDENING=OFF builds
# without any of it.
#
# _FORTIFY_SOURCE needs optimisation, so a Debug build goes without it, and
# AddressSanitizer misses faults in the checked functions it brings in, so a
# ZORVEL_SANITIZE build goes without it too.
#
#   zorvel_harden(TARGET...)   compile (and for executables link) TARGETs
#                              with the flags; nothing when ZORVEL_HARDENING
#                              is OFF.
option(ZORVEL_HARDENING "Build the probe with Debian's hardening flags" ON)

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

# Kind, pattern that recognises it, flag used when none of the kind is given.
set(_zorvel_hardening_kinds
  "stack protector" "^-fstack-protector(-strong|-all)?$"   "-fstack-protector-strong"
  "stack clash"     "^-fstack-clash-protection$"           "-fstack-clash-protection"
  "fortify"         "^-[DU]_FORTIFY_SOURCE(=.*)?$"         "-D_FORTIFY_SOURCE=2"
  "format"          "^-Wformat(=.*)?$"                     "-Wformat"
  "format security" "^-Werror=format-security$"            "-Werror=format-security"
  "control flow"    "^-(fcf-protection(=.*)?|mbranch-protection=.*)$" ""
  "relro"           "^-Wl,-z,relro$"                       "-Wl,-z,relro"
  "bind now"        "^-Wl,-z,now$"                         "-Wl,-z,now")

# _zorvel_buildflags(VAR OUT): the words of `dpkg-buildflags --get VAR`;
# OUT is "FAILED" when it fails.
function(_zorvel_buildflags var out)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env
            "DEB_BUILD_MAINT_OPTIONS=hardening=+all"
            "${ZORVEL_DPKG_BUILDFLAGS}" --get ${var}
    OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    set(${out} "FAILED" PARENT_SCOPE)
    return()
  endif()
  separate_arguments(words UNIX_COMMAND "${text}")
  set(${out} "${words}" PARENT_SCOPE)
endfunction()

set(ZORVEL_HARDENING_COMPILE "")  # compile options, fortify excluded
set(ZORVEL_HARDENING_FORTIFY "")  # -D_FORTIFY_SOURCE=N, optimised builds only
set(ZORVEL_HARDENING_LINK "")
if(ZORVEL_HARDENING)
  find_program(ZORVEL_DPKG_BUILDFLAGS dpkg-buildflags)
  set(_zorvel_given "")
  if(ZORVEL_DPKG_BUILDFLAGS)
    _zorvel_buildflags(CPPFLAGS _zorvel_cppflags)
    _zorvel_buildflags(CXXFLAGS _zorvel_cxxflags)
    _zorvel_buildflags(LDFLAGS _zorvel_ldflags)
    set(_zorvel_given ${_zorvel_cppflags} ${_zorvel_cxxflags} ${_zorvel_ldflags})
    set(_zorvel_source "dpkg-buildflags")
    if("FAILED" IN_LIST _zorvel_given)
      message(WARNING "${ZORVEL_DPKG_BUILDFLAGS} failed: hardening from the built-in list")
      set(_zorvel_given "")
      set(_zorvel_source "built-in list")
    endif()
  else()
    set(_zorvel_source "built-in list")
  endif()

  list(LENGTH _zorvel_hardening_kinds _zorvel_count)
  math(EXPR _zorvel_last "${_zorvel_count} - 1")
  foreach(_zorvel_at RANGE 0 ${_zorvel_last} 3)
    math(EXPR _zorvel_pattern_at "${_zorvel_at} + 1")
    math(EXPR _zorvel_default_at "${_zorvel_at} + 2")
    list(GET _zorvel_hardening_kinds ${_zorvel_at} _zorvel_kind)
    list(GET _zorvel_hardening_kinds ${_zorvel_pattern_at} _zorvel_pattern)
    list(GET _zorvel_hardening_kinds ${_zorvel_default_at} _zorvel_default)
    set(_zorvel_flags "")
    foreach(_zorvel_word IN LISTS _zorvel_given)
      if(_zorvel_word MATCHES "${_zorvel_pattern}")
        list(APPEND _zorvel_flags "${_zorvel_word}")
      endif()
    endforeach()
    if(NOT _zorvel_flags AND _zorvel_default)
      # Added by us: only when the compiler or linker takes it.
      string(MAKE_C_IDENTIFIER "ZORVEL_HAS${_zorvel_default}" _zorvel_check)
      if(_zorvel_default MATCHES "^-Wl,")
        check_linker_flag(CXX "${_zorvel_default}" ${_zorvel_check})
      else()
        # -Werror=format-security alone draws a warning, so the check fails.
        set(CMAKE_REQUIRED_FLAGS "-Wformat")
        check_cxx_compiler_flag("${_zorvel_default}" ${_zorvel_check})
        unset(CMAKE_REQUIRED_FLAGS)
      endif()
      if(${_zorvel_check})
        set(_zorvel_flags "${_zorvel_default}")
      endif()
    endif()
    list(REMOVE_DUPLICATES _zorvel_flags)
    if(_zorvel_kind STREQUAL "fortify")
      list(APPEND ZORVEL_HARDENING_FORTIFY ${_zorvel_flags})
    elseif(_zorvel_kind MATCHES "^(relro|bind now)$")
      list(APPEND ZORVEL_HARDENING_LINK ${_zorvel_flags})
    else()
      list(APPEND ZORVEL_HARDENING_COMPILE ${_zorvel_flags})
    endif()
  endforeach()
  if(ZORVEL_SANITIZE)
    set(ZORVEL_HARDENING_FORTIFY "")
  endif()
  check_pie_supported(OUTPUT_VARIABLE _zorvel_pie_output LANGUAGES CXX)
  string(JOIN " " _zorvel_all ${ZORVEL_HARDENING_COMPILE} ${ZORVEL_HARDENING_FORTIFY}
              ${ZORVEL_HARDENING_LINK} PIE)
  message(STATUS "Hardening (${_zorvel_source}): ${_zorvel_all}")
endif()

function(zorvel_harden)
  if(NOT ZORVEL_HARDENING)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${ZORVEL_HARDENING_COMPILE}
      "$<$<NOT:$<CONFIG:Debug>>:${ZORVEL_HARDENING_FORTIFY}>")
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      # -fPIE and -pie.
      set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
      target_link_options(${target} PRIVATE ${ZORVEL_HARDENING_LINK})
    else()
      # Code for the executable: -fPIE, not a library's -fPIC, which would
      # keep the compiler from inlining the library's own functions.
      target_compile_options(${target} PRIVATE -fPIE)
    endif()
  endforeach()
endfunction()
