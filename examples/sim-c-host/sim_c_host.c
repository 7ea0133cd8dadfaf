/* An example host in C89 on simulated dispensers: the simulator's C interface (vesk/vesksim.h)
 * gives the port, the driver's (vesk/veskc.h) runs on it. One filling on channel 3 (attach,
 * price, preset, start, polls to the end, counter), the driver's figures checked against the
 * dispenser's own; then a stop whose exchange gets no answer. Exit code 0 only when the figures
 * agree.
 *
 *   sim-c-host [--trace FILE]     FILE gets every exchange in the trace format */
#include <stdio.h>
#include <string.h>

#include "vesk/veskc.h"
#include "vesk/vesksim.h"

#define CH 3

/* After a fault took a line down, the simulator asks for it to be set up again. */
static int32_t VESK_CALL setup_line(void* user, uint8_t ch) { return vesk_setup_line((vesk_driver*)user, ch); }

static void show_error(const char* what) {
  char text[256];
  vesk_last_error(VESK_TEXT_UTF8, text, sizeof text, NULL);
  printf("%s: \"%s\"\n", what, text);
}

int main(int argc, char** argv) {
  vesk_sim_config config;
  vesk_sim* sim = NULL;
  vesk_port port;
  vesk_driver* drv = NULL;
  vesk_dispenser_status st;
  vesk_sim_dispenser_view view;
  double volume = 0, money = 0, total = 0, second = 0;
  int polls, agree = 0;
  char text[256];

  vesk_sim_config_init(&config, VESK_SIM_CONFIG_VERSION);
  config.dispensers = 4;
  config.dispenser[CH - 1].totalizer_start = 1234500; /* 12345.00 l */
  if (vesk_sim_create(&config, &sim) != VESK_OK) {
    vesk_sim_last_error(VESK_TEXT_UTF8, text, sizeof text, NULL);
    printf("simulator: %s\n", text);
    return 1;
  }
  if (argc == 3 && strcmp(argv[1], "--trace") == 0 && vesk_sim_record(sim, argv[2]) != VESK_OK) {
    vesk_sim_last_error(VESK_TEXT_UTF8, text, sizeof text, NULL);
    printf("trace: %s\n", text);
  }
  vesk_sim_port(sim, &port);
  if (vesk_create(&port, NULL, &drv) != VESK_OK) {
    show_error("driver");
    vesk_sim_release(sim);
    return 1;
  }
  vesk_sim_set_line_setup(sim, setup_line, drv);

  if (vesk_attach_channel(drv, CH) != VESK_OK || vesk_set_price(drv, CH, 0, 0, 0, 0, 45.60) != VESK_OK ||
      vesk_preset_volume(drv, CH, 0, 0, 0, 20.00) != VESK_OK || vesk_start(drv, CH, 0, 0) != VESK_OK) {
    show_error("order");
  } else {
    for (polls = 0; polls < 200; ++polls) {
      vesk_sim_advance(sim, 1000); /* a second at the dispenser */
      memset(&st, 0, sizeof st);
      if (vesk_get_status(drv, CH, 0, 0, &st) != VESK_OK) continue; /* "Can't GetSost": poll again */
      vesk_get_filling(drv, CH, 0, &volume, &money);
      if (st.status_code == 0xC0 && volume >= 0.01) break;
    }
    vesk_read_totalizer(drv, CH, 0, 0, &total, &second, 0, 0); /* resets: the filling ends */
    vesk_sim_view(sim, CH, &view);
    printf("%.2f l, %.2f, counter %.2f l\n", volume, money, total);
    printf("the dispenser's own: %ld hundredths of a litre, %ld cents, counter %ld\n", (long)view.last_ended.volume,
           (long)view.last_ended.money, (long)view.totalizer);
    agree = (long)(volume * 100 + 0.5) == (long)view.last_ended.volume &&
            (long)(money * 100 + 0.5) == (long)view.last_ended.money &&
            (long)(total * 100 + 0.5) == (long)view.totalizer;

    vesk_sim_inject(sim, CH, VESK_SIM_FAULT_NO_REPLY, 1, 0); /* the next exchange gets no answer */
    if (vesk_stop(drv, CH, 0, 0) == VESK_E_SERIAL) show_error("stop without an answer");
  }
  vesk_release(drv); /* the driver first: its release still sends through the port */
  vesk_sim_release(sim);
  return agree ? 0 : 1;
}
