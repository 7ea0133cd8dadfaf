# The release packages (scripts/package runs cpack in a build of its own):
#   Windows  VESK-<version>-win32.zip
#   Linux    VESK-<version>-linux-x86_64.tar.gz (unpack anywhere) and vesk_<version>_amd64.deb
#            (installs under /usr)
# Each holds what cmake/Install.cmake installs, with a .sha256 beside it.
set(CPACK_PACKAGE_NAME VESK)
set(CPACK_PACKAGE_VENDOR "VESK project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Driver for VESK-01 fuel dispensers, with a dispenser simulator to test hosts")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ DEB)
  string(TOLOWER ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR} CPACK_SYSTEM_NAME)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME vesk)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "VESK project")
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # libc6, libgcc-s1, libstdc++6 as the library needs them

include(CPack)
