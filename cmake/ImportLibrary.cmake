# The import library of a DLL whose .def exports __stdcall functions under their plain names
# ("GetVM30 = GetVM30@12"). The one the linker writes beside the DLL names them as the export
# table does (_GetVM30), which a host declaring them __stdcall (_GetVM30@12) cannot link
# against. dlltool rewrites it from the decorated names, each importing the plain export, so a
# host links with -lVESK and calls the factories directly. The export table itself is the
# linker's, from the .def, and stays as it is.
function(vesk_stdcall_import_library target def)
  file(STRINGS ${def} lines REGEX "=")
  set(imports "LIBRARY $<TARGET_FILE_NAME:${target}>\nEXPORTS\n")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*=[ \t]*([A-Za-z_][A-Za-z0-9_]*@[0-9]+)[ \t]*$")
      string(APPEND imports "  ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  set(imports_def ${CMAKE_CURRENT_BINARY_DIR}/${target}-imports.def)
  file(GENERATE OUTPUT ${imports_def} CONTENT "${imports}")
  find_program(VESK_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool REQUIRED)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${VESK_DLLTOOL} --input-def ${imports_def} --dllname $<TARGET_FILE_NAME:${target}>
                             --kill-at --output-lib $<TARGET_LINKER_FILE:${target}>
                     VERBATIM)
endfunction()
