# SPDX-License-Identifier: Apache-2.0
# Run by cpack on each .deb it made, before copying it out
# (CPACK_POST_BUILD_SCRIPTS, set in cmake/install.cmake). CPack gives the three
# ar members of a .deb (debian-binary, control.tar.*, data.tar.*) the modes of
# its work files, which follow the umask; this sets them to 100644, as
# dpkg-deb does, so the package does not depend on the umask it was made
# under. An ar member header is 60 bytes: name 16, mtime 12, uid 6, gid 6,
# mode 8, size 10, "`\n"; members start at even offsets.
foreach(_zorvel_deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _zorvel_deb MATCHES "\\.deb$")
    continue()
  endif()
  file(READ "${_zorvel_deb}" _zorvel_magic LIMIT 8)
  if(NOT _zorvel_magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${_zorvel_deb} is not an ar archive")
  endif()
  file(SIZE "${_zorvel_deb}" _zorvel_size)
  set(_zorvel_mode "${_zorvel_deb}.ar-mode")
  file(WRITE "${_zorvel_mode}" "100644  ")
  set(_zorvel_at 8)
  while(_zorvel_at LESS _zorvel_size)
    file(READ "${_zorvel_deb}" _zorvel_header OFFSET ${_zorvel_at} LIMIT 60)
    string(LENGTH "${_zorvel_header}" _zorvel_length)
    if(NOT _zorvel_length EQUAL 60 OR NOT _zorvel_header MATCHES "`\n$")
      message(FATAL_ERROR "${_zorvel_deb}: bad ar member header at ${_zorvel_at}")
    endif()
    string(SUBSTRING "${_zorvel_header}" 48 10 _zorvel_member_size)
    string(STRIP "${_zorvel_member_size}" _zorvel_member_size)
    if(NOT _zorvel_member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${_zorvel_deb}: bad ar member size at ${_zorvel_at}")
    endif()
    string(SUBSTRING "${_zorvel_header}" 40 8 _zorvel_member_mode)
    if(NOT _zorvel_member_mode STREQUAL "100644  ")
      math(EXPR _zorvel_mode_at "${_zorvel_at} + 40")
      execute_process(COMMAND dd "if=${_zorvel_mode}" "of=${_zorvel_deb}" bs=1
                              seek=${_zorvel_mode_at} conv=notrunc status=none
                      RESULT_VARIABLE _zorvel_rc)
      if(NOT _zorvel_rc EQUAL 0)
        message(FATAL_ERROR "${_zorvel_deb}: cannot set the mode of an ar member")
      endif()
    endif()
    math(EXPR _zorvel_at "${_zorvel_at} + 60 + ${_zorvel_member_size} + ${_zorvel_member_size} % 2")
  endwhile()
  file(REMOVE "${_zorvel_mode}")
endforeach()
