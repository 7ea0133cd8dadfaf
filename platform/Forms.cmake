# The form layer of the platform (our stand-in for the few VCL and RxLib classes the programming
# dialog uses), added to vesk_platform. Included from dialog/CMakeLists.txt, its only user.
target_sources(vesk_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Forms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormScript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${VESK_PLATFORM_SIDE}/Forms.cpp)
if(WIN32)
  target_link_libraries(vesk_platform PUBLIC user32 gdi32 comctl32)
endif()
