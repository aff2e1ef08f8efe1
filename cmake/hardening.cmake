# SPDX-License-Identifier: Apache-2.0
# Debian's hardening for the probe, which parses what the network sends it,
# from a short fixed list: each flag the compiler (or linker) takes is used.
# In the Debian package dh passes dpkg-buildflags' own flags as well (see
# debian/rules); the list adds what Debian 12's dpkg does not give yet
# (stack-clash protection; on x86 -fcf-protection, the IBT and shadow-stack
# markings, which other architectures' compilers refuse and so go without),
# and repeats the rest harmlessly.
#
# _FORTIFY_SOURCE needs optimisation, so a Debug build goes without it, and
# AddressSanitizer misses faults in the checked functions it brings in, so a
# ZORVEL_SANITIZE build goes without it too. PIE is CMake's
# POSITION_INDEPENDENT_CODE. ZORVEL_HARDENING=OFF builds without any of it.
#
#   zorvel_harden(TARGET...)   compile (and for executables link) TARGETs
#                              with the flags.
option(ZORVEL_HARDENING "Build the probe with Debian's hardening flags" ON)

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

set(ZORVEL_HARDENING_COMPILE "")
set(ZORVEL_HARDENING_FORTIFY "")
set(ZORVEL_HARDENING_LINK "")
if(ZORVEL_HARDENING)
  # -Werror=format-security alone draws a warning, so it is checked with
  # -Wformat.
  set(CMAKE_REQUIRED_FLAGS "-Wformat")
  foreach(flag -fstack-protector-strong -fstack-clash-protection
               -fcf-protection -Wformat -Werror=format-security
               -D_FORTIFY_SOURCE=2)
    string(MAKE_C_IDENTIFIER "ZORVEL_HAS${flag}" check)
    check_cxx_compiler_flag("${flag}" ${check})
    if(${check} AND flag MATCHES "FORTIFY")
      list(APPEND ZORVEL_HARDENING_FORTIFY "${flag}")
    elseif(${check})
      list(APPEND ZORVEL_HARDENING_COMPILE "${flag}")
    endif()
  endforeach()
  unset(CMAKE_REQUIRED_FLAGS)
  foreach(flag -Wl,-z,relro -Wl,-z,now)
    string(MAKE_C_IDENTIFIER "ZORVEL_HAS${flag}" check)
    check_linker_flag(CXX "${flag}" ${check})
    if(${check})
      list(APPEND ZORVEL_HARDENING_LINK "${flag}")
    endif()
  endforeach()
  if(ZORVEL_SANITIZE)
    set(ZORVEL_HARDENING_FORTIFY "")
  endif()
  check_pie_supported(LANGUAGES CXX)
  string(JOIN " " _zorvel_all ${ZORVEL_HARDENING_COMPILE} ${ZORVEL_HARDENING_FORTIFY}
              ${ZORVEL_HARDENING_LINK} PIE)
  message(STATUS "Hardening: ${_zorvel_all}")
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
