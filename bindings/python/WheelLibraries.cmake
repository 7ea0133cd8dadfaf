# The wheel's shared libraries: each FILE copied as DIR/NAME with the run path a wheel needs.
#
#   cmake -DDIR=<dir> -P WheelLibraries.cmake -- FILE=NAME...
#
# A library of the build tree has the build's own folder in its run path (and an empty entry,
# the current directory), so a host that loaded the wheel's libVESKC.so.2 would reach the build
# tree's libVESK.so.2 where one is, or whatever lies in its current directory. A copy that has a
# run path gets $ORIGIN alone, as the installed libraries have: the wheel's libraries find each
# other beside them and nowhere else. CMake edits the file itself (no patchelf needed).
cmake_minimum_required(VERSION 3.21)
if(NOT DIR)
  message(FATAL_ERROR "WheelLibraries.cmake: -DDIR=<dir> is missing")
endif()
file(MAKE_DIRECTORY ${DIR})
set(items)
set(listing OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(listing)
    list(APPEND items "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(listing ON)
  endif()
endforeach()
foreach(item ${items})
  string(FIND "${item}" "=" at REVERSE)
  if(at LESS 1)
    message(FATAL_ERROR "WheelLibraries.cmake: ${item} is not FILE=NAME")
  endif()
  string(SUBSTRING "${item}" 0 ${at} source)
  math(EXPR after "${at} + 1")
  string(SUBSTRING "${item}" ${after} -1 name)
  set(copy ${DIR}/${name})
  file(COPY_FILE ${source} ${copy})
  unset(rpath) # READ_ELF leaves a variable as it was for an entry the file lacks
  unset(runpath)
  unset(not_elf)
  file(READ_ELF ${copy} RPATH rpath RUNPATH runpath CAPTURE_ERROR not_elf)
  if(NOT not_elf AND (rpath OR runpath))
    file(RPATH_SET FILE ${copy} NEW_RPATH "$ORIGIN")
  endif()
endforeach()
