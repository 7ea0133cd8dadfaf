/* A simulated forecourt (sim::Forecourt: 32 dispensers on a clock that moves only when told) as
 * the C interface's port callbacks, for the tests' C hosts. C++ inside, C outside.
 *
 * The exchange callback places a read's reply and its length and leaves the handler to the
 * bridge. After a link fault the forecourt asks for a line setup before the next exchange; the
 * adapter passes that on as vesk_setup_line of the bound driver. */
#ifndef VESK_TESTS_SIMPORT_H
#define VESK_TESTS_SIMPORT_H

#include "vesk/veskc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Faults, as sim::Fault names them. */
#define SIMPORT_NO_REPLY 0   /* nothing reaches the dispenser; the exchange answers 2 */
#define SIMPORT_LINE_FAULT 1 /* the forecourt raises; the exchange answers 5 */
#define SIMPORT_SHORT 2      /* a read's reply cut to 1..9 bytes */
#define SIMPORT_LINK_DOWN 4  /* the exchange works, the link reads down afterwards */

typedef struct simport simport;

/* Dispensers as the simulator makes them (40 l/min, nozzle 1), the counter starting at
 * totalizer_start hundredths of a litre. */
simport* simport_create(int32_t totalizer_start);
void simport_destroy(simport* sim);
/* The callbacks; user is the adapter. */
void simport_port(simport* sim, vesk_port* port);
void simport_bind(simport* sim, vesk_driver* driver);
void simport_advance(simport* sim, int32_t ms);
/* Of the exchanges of ch that the fault applies to, the first after pass and the next count
 * show it. */
void simport_inject(simport* sim, int32_t ch, int32_t fault, int32_t count, int32_t after);
/* The exchanges since the last call, each as a trace line (portkit/ExchangeTrace.h) without a
 * time, joined by " | ", NUL-terminated and cut to size. */
void simport_take_trace(simport* sim, char* buffer, uint32_t size);
/* The dispenser's own figures, hundredths of a litre. */
int32_t simport_totalizer(simport* sim, int32_t ch);
int32_t simport_last_filling(simport* sim, int32_t ch);
/* Line setups: those the forecourt asked for, and ConfigureLine calls with the right settings. */
uint32_t simport_setups_asked(simport* sim, int32_t ch);
uint32_t simport_lines_configured(simport* sim, int32_t ch);

#ifdef __cplusplus
}
#endif

#endif
