# Programs that are not built here (an interpreter, mono, a Free Pascal program) loading the
# sanitized libraries of an asan or tsan build: the sanitizer's runtime must be loaded first, and
# the C++ runtime with it so that the runtime finds what it intercepts. Such hosts keep objects to
# their end on purpose, which LeakSanitizer would take for leaks of ours.
#   vesk_uninstrumented_host_environment(out [TSAN_SUPPRESSIONS file])
# sets out to the list of NAME=value entries for a test's ENVIRONMENT (empty in other builds).
include_guard(GLOBAL)

function(vesk_uninstrumented_host_environment out)
  cmake_parse_arguments(ARG "" "TSAN_SUPPRESSIONS" "" ${ARGN})
  set(runtime)
  if(VESK_SANITIZE MATCHES "address")
    set(runtime libasan.so)
  elseif(VESK_SANITIZE MATCHES "thread")
    set(runtime libtsan.so)
  endif()
  set(environment)
  if(runtime)
    set(preload)
    foreach(lib ${runtime} libstdc++.so)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${lib} OUTPUT_VARIABLE path
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      list(APPEND preload ${path})
    endforeach()
    list(JOIN preload " " preload)
    list(APPEND environment "LD_PRELOAD=${preload}" "ASAN_OPTIONS=detect_leaks=0")
    if(ARG_TSAN_SUPPRESSIONS)
      list(APPEND environment "TSAN_OPTIONS=suppressions=${ARG_TSAN_SUPPRESSIONS}")
    endif()
  endif()
  set(${out} ${environment} PARENT_SCOPE)
endfunction()
