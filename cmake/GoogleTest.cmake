# GoogleTest for the suites (GTest::gtest_main): the system's build where it has one (Debian's
# libgtest-dev), else built from its sources by whichever compiler builds the project. A cross
# build always builds it from the sources, so the Windows suite runs the Win32 side under wine:
# the system's libraries are for this machine. -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON forces the
# sources.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
endif()
if(TARGET GTest::gtest_main)
  message(STATUS "GoogleTest: the system's ${GTest_DIR}")
else()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(VESK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  if(NOT EXISTS ${VESK_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest: no system package and no sources in ${VESK_GTEST_SOURCE} "
                        "(Debian: apt-get install googletest; or -DVESK_BUILD_TESTS=OFF)")
  endif()
  message(STATUS "GoogleTest: built from ${VESK_GTEST_SOURCE}")
  add_subdirectory(${VESK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
