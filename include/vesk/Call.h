// Binary conventions shared by the driver and its host (and the driver's own platform layer).
#pragma once

// The calling convention of every routine that crosses the host boundary.
#if defined(_WIN32) && !defined(_WIN64)
#define VESK_CALL __stdcall
#else
#define VESK_CALL
#endif

// Types whose identity must survive the library boundary (exceptions caught by type).
// PE images compare type information by name, so only ELF needs the visibility attribute.
#if defined(_WIN32)
#define VESK_VISIBLE
#else
#define VESK_VISIBLE __attribute__((visibility("default")))
#endif
