/*
 * Counts passed and failed checks in two counters shared by the whole program and prints a line
 * for each failure. The text and code comparisons both end in check, and summary turns the
 * counters into the totals line and the exit code.
 */
#include "tests/capi/support/Checks.h"

#include <stdio.h>
#include <string.h>

static int passed;
static int failed;

void check(int ok, const char* what, const char* got, const char* expected) {
  if (ok) {
    ++passed;
    return;
  }
  ++failed;
  printf("FAIL %s: got \"%s\", expected \"%s\"\n", what, got, expected);
}

void check_text(const char* what, const char* got, const char* expected) {
  check(strcmp(got, expected) == 0, what, got, expected);
}

void check_code(const char* what, int32_t got, int32_t expected) {
  /* Enough for the longest value, -2147483648: 11 characters and the terminator. */
  char g[16], e[16];
  sprintf(g, "%d", (int)got);
  sprintf(e, "%d", (int)expected);
  check(got == expected, what, g, e);
}

const char* last_error(int32_t encoding) {
  static char text[512];
  if (vesk_last_error(encoding, text, sizeof text, NULL) != VESK_OK) return "(vesk_last_error failed)";
  return text;
}

int summary(const char* host) {
  printf("%s: %d passed, %d failed\n", host, passed, failed);
  return failed == 0 ? 0 : 1;
}
