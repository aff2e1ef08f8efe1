# SPDX-License-Identifier: Apache-2.0
# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE, set in
# cmake/install.cmake). CPack stamps every entry of the .deb (tar entries and
# ar members) with SOURCE_DATE_EPOCH when it is set; this sets it, unless the
# environment already does, to
#   - the time of the last commit, when the source folder is the top of a git
#     checkout (git found, and the folder not just inside another repository);
#   - else the date of the newest entry of packaging/changelog, read at
#     configure time.
# So two packages built from the same commit carry the same time stamps.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(_zorvel_epoch "${CPACK_ZORVEL_CHANGELOG_EPOCH}")
  find_program(_zorvel_git git)
  if(_zorvel_git)
    execute_process(COMMAND "${_zorvel_git}" -C "${CPACK_ZORVEL_SOURCE_DIR}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE _zorvel_top OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _zorvel_rc ERROR_QUIET)
    file(REAL_PATH "${CPACK_ZORVEL_SOURCE_DIR}" _zorvel_source)
    if(_zorvel_rc EQUAL 0 AND _zorvel_top)
      file(REAL_PATH "${_zorvel_top}" _zorvel_top)
    endif()
    if(_zorvel_rc EQUAL 0 AND _zorvel_top STREQUAL _zorvel_source)
      execute_process(COMMAND "${_zorvel_git}" -C "${CPACK_ZORVEL_SOURCE_DIR}" log -1 --format=%ct
                      OUTPUT_VARIABLE _zorvel_commit OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE _zorvel_rc ERROR_QUIET)
      if(_zorvel_rc EQUAL 0 AND _zorvel_commit MATCHES "^[0-9]+$")
        set(_zorvel_epoch "${_zorvel_commit}")
      endif()
    endif()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${_zorvel_epoch}")
endif()
