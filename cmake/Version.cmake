# The version is written once, in the public header include/vesk/Version.h; the build reads it
# from there (project() takes VESK_HEADER_VERSION) and refuses a header whose string disagrees
# with its numbers.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/vesk/Version.h vesk_version_lines
     REGEX "^#define VESK_VERSION_(MAJOR|MINOR|PATCH|STRING) ")
foreach(part MAJOR MINOR PATCH STRING)
  set(vesk_version_${part})
  foreach(line IN LISTS vesk_version_lines)
    if(line MATCHES "^#define VESK_VERSION_${part} +\"?([0-9.]+)\"?$")
      set(vesk_version_${part} ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(vesk_version_${part} STREQUAL "")
    message(FATAL_ERROR "include/vesk/Version.h: no VESK_VERSION_${part}")
  endif()
endforeach()
set(VESK_HEADER_VERSION ${vesk_version_MAJOR}.${vesk_version_MINOR}.${vesk_version_PATCH})
if(NOT vesk_version_STRING STREQUAL VESK_HEADER_VERSION)
  message(FATAL_ERROR "include/vesk/Version.h: VESK_VERSION_STRING \"${vesk_version_STRING}\" is not "
                      "${VESK_HEADER_VERSION}, the version its numbers make")
endif()
