# SPDX-License-Identifier: Apache-2.0
# What the probe pays at every start, kept small: each run is a new process,
# so the dynamic loader's work (symbols bound, relocations applied, eagerly:
# -z now stays) and the pages the start touches are paid at every run.
# Figures: bench/RESULTS.md, "The SNMPv1 run at the floor".
#
# - std::terminate ends the run with abort() alone, without libstdc++'s
#   verbose handler, which would print the exception's type to stderr and
#   brings in the name demangler (50 KB of text, 227 relocations and five
#   more libc symbols to bind at start). The probe catches every exception
#   it throws; terminate is a bug's path, and the probe writes nothing to
#   stderr anyway but the one line of a failed start.
# - The probe's code optimised for size (-Os, after the build type's -O2 or
#   -O3, so it wins; not in a Debug build). A run executes its code once,
#   cold, and the kernel maps the program's text in large pieces: a smaller
#   text is a smaller resident set (about 160 KB less), at the price of some
#   50,000 more instructions a run that no measurement shows in its time.
#
# Tried and not kept (bench/RESULTS.md): an allocator of the probe's own
# and packed relative relocations; neither bought what a user would see.
target_link_options(zorveltest PRIVATE
  "LINKER:--defsym=_ZN9__gnu_cxx27__verbose_terminate_handlerEv=abort")

if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_options(zorvel PRIVATE -Os)
  target_compile_options(zorveltest PRIVATE -Os)
endif()
