# The import libraries of a DLL whose .def exports __stdcall functions under their plain names
# ("GetVM30 = GetVM30@12"), for every Windows toolchain; a host declaring the functions
# __stdcall refers to them by their decorated names (_GetVM30@12), each of which must import the
# plain export:
#   lib<name>.dll.a  mingw's, written by dlltool (the one the linker writes beside the DLL names
#                    them as the export table does, _GetVM30, which such a host cannot link)
#   <name>.lib       Microsoft's format (short import members), written by llvm-dlltool, for
#                    link.exe and lld-link: its members carry no code, so a link with SafeSEH on
#                    (their default for 32-bit) takes it, where it refuses mingw's
#   <name>.def       the exports by their decorated names, which both were made from
#                    (dlltool -d <name>.def -k), for a toolchain that makes its own
# The export table itself is the linker's, from the DLL's own .def, and stays as it is. The
# target's properties VESK_MSVC_IMPORT_LIBRARY and VESK_IMPORTS_DEF name the last two.
function(vesk_stdcall_import_library target def)
  file(STRINGS ${def} lines REGEX "=")
  set(imports "LIBRARY $<TARGET_FILE_NAME:${target}>\nEXPORTS\n")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*=[ \t]*([A-Za-z_][A-Za-z0-9_]*@[0-9]+)[ \t]*$")
      string(APPEND imports "  ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/imports-${target})
  set(imports_def ${dir}/${target}.def)
  set(msvc_lib ${dir}/${target}.lib)
  file(GENERATE OUTPUT ${imports_def} CONTENT "${imports}")
  find_program(VESK_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool REQUIRED)
  find_program(VESK_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15 llvm-dlltool-16)
  if(NOT VESK_LLVM_DLLTOOL)
    message(FATAL_ERROR "llvm-dlltool not found: it writes the Microsoft-format import libraries "
                        "(Debian: llvm; scripts/setup installs it)")
  endif()
  # Run where the files lie, so that the names dlltool gives its members hold no build folder.
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${VESK_DLLTOOL} --input-def ${imports_def} --dllname $<TARGET_FILE_NAME:${target}>
                             --kill-at --output-lib $<TARGET_LINKER_FILE_NAME:${target}>
                     COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_LINKER_FILE_NAME:${target}> $<TARGET_LINKER_FILE:${target}>
                     COMMAND ${VESK_LLVM_DLLTOOL} -m i386 -d ${imports_def} -k -l ${msvc_lib}
                     WORKING_DIRECTORY ${dir}
                     VERBATIM)
  set_target_properties(${target} PROPERTIES VESK_MSVC_IMPORT_LIBRARY ${msvc_lib} VESK_IMPORTS_DEF ${imports_def})
endfunction()
