# SPDX-License-Identifier: Apache-2.0
# What the probe pays at every start, kept small: each run is a new process,
# so the dynamic loader's work (symbols bound, relocations applied, eagerly:
# -z now stays), the pages the start touches and the allocations of a run
# are paid at every run. Figures: bench/RESULTS.md, "The SNMPv1 run at the
# floor".
#
# - The probe's own operator new and delete (src/run/arena_new.cc): the
#   run's allocations from an arena in .bss. Not in the library, so the
#   tests keep the standard allocator, and not in a sanitizer build, which
#   brings its own.
# - std::terminate ends the run with abort() alone, without libstdc++'s
#   verbose handler, which would print the exception's type to stderr and
#   brings in the name demangler (50 KB of text, 227 relocations and five
#   more libc symbols to bind at start). The probe catches every exception
#   it throws; terminate is a bug's path, and the probe writes nothing to
#   stderr anyway but the one line of a failed start.
# - Relative relocations packed (DT_RELR, glibc 2.36 and later): a bitmap
#   instead of 24 bytes each.
# - The probe's code optimised for size (-Os, after the build type's -O2 or
#   -O3, so it wins; not in a Debug build). A run executes its code once,
#   cold, and the kernel maps the program's text in large pieces: a smaller
#   text is a smaller resident set (about 160 KB less), at the price of some
#   50,000 more instructions a run that no measurement shows in its time.
set(_zorvel_arena "${CMAKE_CURRENT_SOURCE_DIR}/src/run/arena_new.cc")
get_target_property(_zorvel_sources zorvel SOURCES)
list(REMOVE_ITEM _zorvel_sources "${_zorvel_arena}")
set_property(TARGET zorvel PROPERTY SOURCES ${_zorvel_sources})
if(NOT ZORVEL_SANITIZE)
  target_sources(zorveltest PRIVATE "${_zorvel_arena}")
endif()

target_link_options(zorveltest PRIVATE
  "LINKER:--defsym=_ZN9__gnu_cxx27__verbose_terminate_handlerEv=abort")

include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" ZORVEL_HAS_RELR)
if(ZORVEL_HAS_RELR)
  target_link_options(zorveltest PRIVATE "LINKER:-z,pack-relative-relocs")
endif()


if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_options(zorvel PRIVATE -Os)
  target_compile_options(zorveltest PRIVATE -Os)
endif()
