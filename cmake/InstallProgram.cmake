# A program of the tools: bin/ in the archives, the .deb's vesk-tools.
#   vesk_install_program(<target> DESCRIPTION <what it is, one line>)
# installs it (when the project installs), and gives it its version resource on Windows
# (cmake/VersionResource.cmake). Its manual page is docs/man/<program>.1, which the install rules
# ship with every other page there (cmake/Install.cmake); the package test fails a program
# shipped without one.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/VersionResource.cmake)
include(GNUInstallDirs)

function(vesk_install_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION" "")
  vesk_version_resource(${target} DESCRIPTION "${arg_DESCRIPTION}")
  if(VESK_INSTALL)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endfunction()
