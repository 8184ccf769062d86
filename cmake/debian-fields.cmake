# SPDX-License-Identifier: MIT
#
# The package's facts, read from the one file that keeps each, so that the
# build and CPack's package never state them again:
#   debian/changelog  INLINE5_VERSION and INLINE5_CHANGELOG_DATE, the version
#                     and the date of the newest entry
#   debian/control    INLINE5_SECTION, INLINE5_PRIORITY and
#                     INLINE5_CONTROL_MAINTAINER of the source paragraph;
#                     INLINE5_SUMMARY and INLINE5_DESCRIPTION, the first line
#                     of the package's Description and the text after it
# Included before project(), which takes the version and summary from here.

set(inline5_debian "${CMAKE_CURRENT_LIST_DIR}/../debian")
# A build folder configured before either file changed configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${inline5_debian}/changelog" "${inline5_debian}/control")

# The newest entry's first line, "inline5 (VERSION) DISTRIBUTION; ...", and
# its last, " -- NAME <ADDRESS>  DATE".
file(STRINGS "${inline5_debian}/changelog" inline5_head LIMIT_COUNT 1)
if(NOT inline5_head MATCHES "^inline5 \\(([0-9]+\\.[0-9]+\\.[0-9]+)\\) ")
  message(FATAL_ERROR "debian/changelog: the newest entry's first line is not "
    "\"inline5 (MAJOR.MINOR.PATCH) ...\": \"${inline5_head}\"")
endif()
set(INLINE5_VERSION "${CMAKE_MATCH_1}")
file(STRINGS "${inline5_debian}/changelog" inline5_trailer REGEX "^ -- "
     LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- [^>]*>  " "" INLINE5_CHANGELOG_DATE "${inline5_trailer}")

# The value of the field $field of the paragraph $paragraph of a control
# file, its continuation lines joined to it by line feeds, in $out; fails
# where the field is not there.
function(inline5_control_field out paragraph field)
  if(NOT paragraph MATCHES "(^|\n)${field}:[ \t]*([^\n]*(\n[ \t][^\n]*)*)")
    message(FATAL_ERROR "debian/control: no ${field} field in:\n${paragraph}")
  endif()
  set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

file(READ "${inline5_debian}/control" inline5_control)
string(REPLACE ";" "\\;" inline5_control "${inline5_control}")
string(FIND "${inline5_control}" "\n\nPackage: " inline5_split)
if(inline5_split LESS 0)
  message(FATAL_ERROR "debian/control: no paragraph of a binary package")
endif()
string(SUBSTRING "${inline5_control}" 0 ${inline5_split} inline5_source)
string(SUBSTRING "${inline5_control}" ${inline5_split} -1 inline5_binary)
inline5_control_field(INLINE5_SECTION "${inline5_source}" Section)
inline5_control_field(INLINE5_PRIORITY "${inline5_source}" Priority)
inline5_control_field(INLINE5_CONTROL_MAINTAINER "${inline5_source}" Maintainer)
inline5_control_field(inline5_description "${inline5_binary}" Description)
# The synopsis, then the extended description: each line without the space
# that continues the field, and a line " ." empty.
string(FIND "${inline5_description}" "\n" inline5_split)
if(inline5_split LESS 0)
  message(FATAL_ERROR "debian/control: the Description has no text after its first line")
endif()
string(SUBSTRING "${inline5_description}" 0 ${inline5_split} INLINE5_SUMMARY)
math(EXPR inline5_split "${inline5_split} + 1")
string(SUBSTRING "${inline5_description}" ${inline5_split} -1 INLINE5_DESCRIPTION)
string(REGEX REPLACE "(^|\n)[ \t]" "\\1" INLINE5_DESCRIPTION "${INLINE5_DESCRIPTION}")
string(REGEX REPLACE "(^|\n)\\.(\n|$)" "\\1\\2" INLINE5_DESCRIPTION "${INLINE5_DESCRIPTION}")
