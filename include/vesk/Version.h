// The library's version: the one place it is written (the build reads it from here).
#pragma once

#define VESK_VERSION_MAJOR 2
#define VESK_VERSION_MINOR 50
#define VESK_VERSION_PATCH 0
#define VESK_VERSION_STRING "2.50.0"
