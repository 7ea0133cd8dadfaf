/* The C runtime's part that the example hosts use, as an MSVC installation's headers declare
 * it: msvcrt.dll's functions (msvcrt.def), no more. */
#ifndef VESK_TEST_MSVC_STDIO_H
#define VESK_TEST_MSVC_STDIO_H
#include <stddef.h>
__declspec(dllimport) int __cdecl printf(const char* format, ...);
#endif
