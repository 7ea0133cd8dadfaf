/* See stdio.h. */
#ifndef VESK_TEST_MSVC_STRING_H
#define VESK_TEST_MSVC_STRING_H
#include <stddef.h>
/* Declared dllimport, so calls go through the import table to the DLL's own function. */
__declspec(dllimport) int __cdecl strcmp(const char* a, const char* b);
__declspec(dllimport) void* __cdecl memset(void* p, int c, size_t n);
__declspec(dllimport) size_t __cdecl strlen(const char* s);
#endif
