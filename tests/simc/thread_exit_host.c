/* A host whose threads end while others still call the driver and the simulator, then returns
 * from main: its process must end at once. Each library keeps a state for every thread that
 * calls it; a thread's end must free that state without touching memory the thread no longer
 * owns (heap corruption there left the process hung at its exit under wine). The test's timeout
 * is the check.
 *
 *   thread_exit_host [threads [polls]]     24 threads of 300 polls by default */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "tests/capi/support/Checks.h"
#include "vesk/veskc.h"
#include "vesk/vesksim.h"

#define MAX_THREADS VESK_SIM_CHANNELS

static vesk_sim* sim;
static vesk_driver* drv;
static int polls = 300;
static LONG failed_calls;

/* One channel's polls, its dispenser's view after each: both libraries' calls on this thread. */
static DWORD WINAPI poll_channel(void* arg) {
  const int ch = (int)(INT_PTR)arg;
  int i;
  for (i = 0; i < polls; ++i) {
    vesk_dispenser_status st;
    vesk_sim_dispenser_view view;
    memset(&st, 0, sizeof st);
    if (vesk_get_status(drv, (uint8_t)ch, 0, 0, &st) != VESK_OK || vesk_sim_view(sim, ch, &view) != VESK_OK)
      InterlockedIncrement(&failed_calls);
  }
  return 0;
}

int main(int argc, char** argv) {
  HANDLE threads[MAX_THREADS];
  vesk_port port;
  int i, count = argc > 1 ? atoi(argv[1]) : 24;
  if (argc > 2) polls = atoi(argv[2]);
  if (count < 1 || count > MAX_THREADS) count = MAX_THREADS;
  check_code("simulator", vesk_sim_create(NULL, &sim), VESK_OK);
  check_code("port", vesk_sim_port(sim, &port), VESK_OK);
  check_code("driver", vesk_create(&port, NULL, &drv), VESK_OK);
  for (i = 0; i < count; ++i) threads[i] = CreateThread(NULL, 0, poll_channel, (void*)(INT_PTR)(i + 1), 0, NULL);
  WaitForMultipleObjects((DWORD)count, threads, TRUE, INFINITE);
  for (i = 0; i < count; ++i) CloseHandle(threads[i]);
  check_code("calls that failed", (int32_t)failed_calls, 0);
  check_code("release the driver", vesk_release(drv), VESK_OK);
  check_code("release the simulator", vesk_sim_release(sim), VESK_OK);
  return summary("thread exit host");
}
