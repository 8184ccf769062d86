# SPDX-License-Identifier: MIT
# Run by cpack once it has made the package. CPack's ar archive takes each
# member's mode from the file that it wrote, and so from the builder's umask;
# binutils' ar, in its deterministic mode, archives the same members, in the
# same order, with fixed modes, owners and times, whoever builds it.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(members_dir "${package}.members")
  file(REMOVE_RECURSE "${members_dir}")
  file(MAKE_DIRECTORY "${members_dir}")
  execute_process(COMMAND ar t "${package}"
    OUTPUT_VARIABLE members OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" members "${members}")
  execute_process(COMMAND ar x "${package}"
    WORKING_DIRECTORY "${members_dir}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${package}")
  execute_process(COMMAND ar rcD "${package}" ${members}
    WORKING_DIRECTORY "${members_dir}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${members_dir}")
endforeach()
