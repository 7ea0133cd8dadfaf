# zlib (a well-kept library, in every distribution) compresses the trace's kept generations, and
# the tools read them back. The Windows DLL and programs link it statically, so nothing more
# ships beside them; Linux links the system's libz.so.1.
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
