# The export table of a C interface's library: exactly the functions its header declares and its
# .def file lists (on Windows undecorated, in ELF nothing else at all), read as the shipped
# library's own table is (tests/host/CheckExports.cmake).
#   vesk_add_c_exports_test(test target header def)
include_guard(GLOBAL)

function(vesk_add_c_exports_test test target header def)
  if(WIN32)
    find_program(VESK_OBJDUMP NAMES ${CMAKE_OBJDUMP} i686-w64-mingw32-objdump REQUIRED)
    set(export_check -DTOOL=${VESK_OBJDUMP} -DFORMAT=pe)
  else()
    find_program(VESK_NM NAMES ${CMAKE_NM} nm REQUIRED)
    set(export_check -DTOOL=${VESK_NM} -DFORMAT=elf)
  endif()
  add_test(NAME ${test}
           COMMAND ${CMAKE_COMMAND} ${export_check} -DLIBRARY=$<TARGET_FILE:${target}> -DHEADER=${header} -DDEF=${def}
                   -DTABLE_CHECK=${PROJECT_SOURCE_DIR}/tests/host/CheckExports.cmake
                   -P ${PROJECT_SOURCE_DIR}/tests/capi/CheckCExports.cmake)
endfunction()
