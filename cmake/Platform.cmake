# The one place that picks the platform side.
if(WIN32)
  set(VESK_PLATFORM_SIDE win32)
  set(VESK_LIB_PREFIX "")
  # The host and the driver must share one C++ runtime to pass exceptions: ship the DLLs.
  set(VESK_RUNTIME_DLLS)
  foreach(dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "runtime DLL ${dll} not found next to ${CMAKE_CXX_COMPILER}")
    endif()
    get_filename_component(path "${path}" REALPATH)
    list(APPEND VESK_RUNTIME_DLLS "${path}")
  endforeach()
  function(vesk_copy_runtime_dlls target)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VESK_RUNTIME_DLLS} ${CMAKE_BINARY_DIR}
                       VERBATIM)
  endfunction()
else()
  set(VESK_PLATFORM_SIDE posix)
  set(VESK_LIB_PREFIX "lib")
  function(vesk_copy_runtime_dlls target)
  endfunction()
endif()
