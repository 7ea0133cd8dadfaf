# Checks the export table of the C interface's library against its header and its .def file.
#   cmake -DTOOL=<objdump|nm> -DFORMAT=<pe|elf> -DLIBRARY=<file> -DHEADER=<veskc.h> -DDEF=<VESKC.def>
#         -DTABLE_CHECK=<tests/host/CheckExports.cmake> -P CheckCExports.cmake
# The header and the .def file name the same functions, and the library exports exactly those:
# on Windows undecorated (no @N, no underscore), in ELF with no other symbol at all (no C++ type
# information: no exception crosses this library's boundary).
# The names vesk_* that begin the lines of File matching Pattern, sorted, into Out.
function(vesk_names File Pattern Out)
  file(STRINGS ${File} lines REGEX "${Pattern}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "vesk_[a-z_]+" name "${line}")
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  set(${Out} ${names} PARENT_SCOPE)
endfunction()
vesk_names(${HEADER} "^int32_t VESK_CALL vesk_[a-z_]+\\(" declared)
vesk_names(${DEF} "^ +vesk_[a-z_]+ = vesk_[a-z_]+@[0-9]+$" listed)
if(NOT declared STREQUAL listed)
  message(FATAL_ERROR "the header declares ${declared}, the .def file exports ${listed}")
endif()

set(EXPECTED ${declared})
set(TYPEINFO OFF)
include(${TABLE_CHECK})
