/* Checks for the tests' C hosts: each failed one prints a line, the summary counts them. */
#ifndef VESK_TESTS_CHECKS_H
#define VESK_TESTS_CHECKS_H

#include "vesk/veskc.h"

void check(int ok, const char* what, const char* got, const char* expected);
void check_text(const char* what, const char* got, const char* expected);
void check_code(const char* what, int32_t got, int32_t expected);
/* This thread's last error in an encoding (a buffer of its own, until the next call). */
const char* last_error(int32_t encoding);
/* Prints "<host>: N passed, M failed"; the exit code, 0 when nothing failed. */
int summary(const char* host);

#endif
