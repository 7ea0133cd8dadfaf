/* A host in C over the simulator's C interface and the driver's, nothing else: a filling day on
 * four simulated dispensers, the driver's figures checked against each dispenser's own; faults
 * injected and rolled with a seed; the trace file; the interface's errors with their texts; the
 * handles of released forecourts; the clock's limit.
 *
 *   sim_c_host     (run in a directory of its own: it writes its trace files there)
 * Prints a line per failed check and ends with "sim c host: N passed, M failed". */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L /* mkfifo, open */
#endif

#include <stdio.h>
#include <string.h>

#ifdef _WIN32
/* This has to stay a string literal: a row of the error table pastes it into the expected message
   by literal concatenation. */
#define NULL_DEVICE "NUL"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define NULL_DEVICE "/dev/null"
#endif

#include "tests/capi/support/Checks.h"
#include "vesk/veskc.h"
#include "vesk/vesksim.h"

/* The number reaches beyond the array sizes: the error table expects "1..4 (the dispensers)" in a
   message, takes channel 5 as the first vacant one and reads back dispenser 4. A change here has
   to be followed there and in orders. */
#define DISPENSERS 4
/* The path is relative, so filling_day and day_trace have to run in the same working directory. */
#define TRACE_FILE "sim-c-host-day.log"

/* The exchanges of the day while it was recorded, as the lines counted them. */
static uint32_t day_exchanges;

/* This thread's last error of the simulator's interface, UTF-8. */
static const char* sim_error(void) {
  /* One buffer serves every call, so a text that must survive the next sim_error has to be copied,
     as releasing_setup does. */
  static char text[512];
  if (vesk_sim_last_error(VESK_TEXT_UTF8, text, sizeof text, NULL) != VESK_OK) return "(vesk_sim_last_error failed)";
  return text;
}

/* The call under test is written as the argument got, so it has finished before this body starts
   and sim_error still finds its text. No other call of the simulator may come in between. A call
   that succeeds is expected to leave an empty message. */
static void check_sim(const char* what, int32_t got, int32_t expected, const char* message) {
  char name[200];
  check_code(what, got, expected);
  sprintf(name, "%s: message", what);
  check_text(name, sim_error(), message);
}

/* The forecourt asks for a line setup after a link fault: the driver does it. */
static int32_t VESK_CALL setup_line(void* user, uint8_t ch) { return vesk_setup_line((vesk_driver*)user, ch); }

/* A simulated forecourt and the driver that talks to it through the forecourt's port. The
   simulator is made first and, in close_station, released last. */
struct station {
  vesk_sim* sim;
  vesk_driver* drv;
};

/* Makes the pair in the only order that works: the port comes from the simulator, the driver needs
   the port, and the line setup needs the driver. A null config asks for the simulator's defaults.
   Returns 1 only if the last step succeeded as well; the callers then print sim_error as the
   reason. */
static int open_station(struct station* s, const vesk_sim_config* config) {
  vesk_port port;
  memset(s, 0, sizeof *s);
  if (vesk_sim_create(config, &s->sim) != VESK_OK) return 0;
  vesk_sim_port(s->sim, &port);
  if (vesk_create(&port, NULL, &s->drv) != VESK_OK) return 0;
  /* The driver travels as the user pointer, which setup_line casts back. A different callback
     registered later, as in release_inside_callback, takes the place of this one. */
  return vesk_sim_set_line_setup(s->sim, setup_line, s->drv) == VESK_OK;
}

/* The driver goes first because its release still sends through the port. With the order turned
   round those exchanges would meet a dead forecourt, the case driver_outlives_forecourt tries on
   purpose. */
static void close_station(struct station* s) {
  check_code("release the driver", vesk_release(s->drv), VESK_OK);
  check_code("release the simulator", vesk_sim_release(s->sim), VESK_OK);
}

/* Returns a snapshot by value, so two of them taken around a call can be subtracted. The structure
   is zeroed first and the result code is not looked at. */
static vesk_sim_line_stats stats_of(struct station* s, int32_t ch) {
  vesk_sim_line_stats st;
  memset(&st, 0, sizeof st);
  vesk_sim_stats(s->sim, ch, &st);
  return st;
}

/* Hundredths as the driver prints its figures. */
static void hundredths(char* out, int64_t value) {
  /* Takes values of 0 and above: 2000 gives "20.00" and 1234567890 gives "12345678.90". Dividing
     before the cast keeps a ten-digit counter within a 32-bit long. */
  sprintf(out, "%ld.%02ld", (long)(value / 100), (long)(value % 100));
}

/* ---- The day: prices and presets per channel, every dispenser started, polled to the end. */

struct order {
  double price;
  int money;     /* a money preset, else a volume preset */
  double amount; /* litres or money */
};

/* Entry ch - 1 belongs to channel ch. The money presets do not come out at a whole hundredth of a
   litre: 500.00 at 52.30 is about 9.56 l, and 1000.00 at 61.15 about 16.35 l. */
static const struct order orders[DISPENSERS] = {
    {45.60, 0, 20.00}, {52.30, 1, 500.00}, {38.90, 0, 7.50}, {61.15, 1, 1000.00}};

static void filling_day(void) {
  struct station s;
  vesk_sim_config config;
  vesk_sim_dispenser_settings settings;
  /* These arrays are indexed by channel number from 1, and slot 0 stays unused. The figures kept
     here are the last ones read while a channel was polled, and the checks after the reset compare
     them with the dispenser's own. */
  double volume[DISPENSERS + 1], money[DISPENSERS + 1];
  int done[DISPENSERS + 1];
  /* Counts the channels not yet seen at their end; the polling loop stops when it reaches 0. */
  int ch, round, open = DISPENSERS;
  char what[96], got[64], expected[64];

  check_code("day: config", vesk_sim_config_init(&config, VESK_SIM_CONFIG_VERSION), VESK_OK);
  config.dispensers = DISPENSERS;
  /* The configuration counts dispensers from 0 and the calls count channels from 1, so
     dispenser[1] is channel 2 and dispenser[2] is channel 3. */
  config.dispenser[1].flow_litres_per_minute = 30.0;
  /* The counter is in hundredths, so this start reads as 12345678.90 through the driver. */
  config.dispenser[1].totalizer_start = 1234567890; /* every counter digit in use */
  config.dispenser[2].nozzle = 2;
  config.dispenser[2].nozzle_delay_ms = 500;
  if (!open_station(&s, &config)) {
    check_text("day: station", sim_error(), "");
    return;
  }
  /* Recording starts before the first order and stops before the driver's release, and the
     exchanges are summed right after the stop. day_trace needs that order to match the file's
     lines with the count one to one. */
  check_code("day: trace", vesk_sim_record(s.sim, TRACE_FILE), VESK_OK);
  check_code("day: settings", vesk_sim_get_settings(s.sim, 2, &settings), VESK_OK);
  /* The first two figures are the ones set above; the last is the nozzle, which was left as
     vesk_sim_config_init gave it. */
  sprintf(got, "%.1f %ld %u", settings.flow_litres_per_minute, (long)settings.totalizer_start, settings.nozzle);
  check_text("day: settings of channel 2", got, "30.0 1234567890 1");

  for (ch = 1; ch <= DISPENSERS; ++ch) {
    const struct order* o = &orders[ch - 1];
    /* The steps run as a chain: price, preset, start, each only if the one before succeeded. A
       single check then reports the first failing code for the channel. */
    int32_t rc = vesk_attach_channel(s.drv, (uint8_t)ch);
    if (rc == VESK_OK) rc = vesk_set_price(s.drv, ch, 0, 0, 0, 0, o->price);
    if (rc == VESK_OK)
      rc = o->money ? vesk_preset_money(s.drv, ch, 0, 0, 0, o->amount)
                    : vesk_preset_volume(s.drv, ch, 0, 0, 0, o->amount);
    if (rc == VESK_OK) rc = vesk_start(s.drv, ch, 0, 0);
    sprintf(what, "day: channel %d ordered", ch);
    check_code(what, rc, VESK_OK);
    done[ch] = 0;
  }
  /* Each round moves the manual clock by one simulated second, and the limit of 400 rounds keeps a
     filling that never ends from hanging the host. Channel 2, for example, needs about 19 s for
     its 9.56 l at 30 l/min. */
  for (round = 0; round < 400 && open > 0; ++round) {
    check_code("day: advance", vesk_sim_advance(s.sim, 1000), VESK_OK);
    for (ch = 1; ch <= DISPENSERS; ++ch) {
      vesk_dispenser_status st;
      /* A finished channel is not polled again, so its stored figures stay those of its last
         reading until the reset. */
      if (done[ch]) continue;
      memset(&st, 0, sizeof st);
      /* A poll that fails is not counted as a failed check; the channel is simply tried again in
         the next round. */
      if (vesk_get_status(s.drv, (uint8_t)ch, 0, 0, &st) != VESK_OK) continue;
      vesk_get_filling(s.drv, ch, 0, &volume[ch], &money[ch]);
      /* The status code alone does not end a channel: it must also show at least 0.01 l. A channel
         that answers 0xC0 before anything has flowed therefore stays open. */
      if (st.status_code == 0xC0 && volume[ch] >= 0.01) {
        done[ch] = 1;
        --open;
        if (ch == 3) check_code("day: channel 3's trailer code (nozzle 2)", st.trailer_code, 0x42);
      }
    }
  }
  /* If the rounds run out first, the number of channels left over appears here as the failure. */
  check_code("day: channels still filling", open, 0);

  /* Each filling ended by the host's reset; its figures are the dispenser's last ones. */
  for (ch = 1; ch <= DISPENSERS; ++ch) {
    vesk_sim_dispenser_view view;
    /* A counter is never negative, so -1 shows up as a mismatch if the read leaves it unwritten.
       The second figure is taken but not compared. */
    double total = -1, second = -1;
    sprintf(what, "day: channel %d reset", ch);
    check_code(what, vesk_reset(s.drv, ch, 0, 0, 0), VESK_OK);
    /* The view has to be taken after the reset, because last_ended describes a filling that is
       over; before it the figures would still be under current, where clock_limit reads them. */
    vesk_sim_view(s.sim, ch, &view);
    sprintf(got, "%.2f %.2f", volume[ch], money[ch]);
    hundredths(expected, view.last_ended.volume);
    strcat(expected, " ");
    hundredths(expected + strlen(expected), view.last_ended.money);
    sprintf(what, "day: channel %d, the driver's figures against the dispenser's", ch);
    check_text(what, got, expected);
    /* Five facts are packed into one string so that one check shows them all. The price is rounded
       to hundredths by adding 0.5 before the cast cuts it: without that, 61.15 * 100 could come
       out just under 6115 and be cut to 6114. */
    sprintf(got, "%d %d %u %u %d", (int)view.phase, (int)view.last_ended.reached_preset, (unsigned)view.start_commands,
            (unsigned)view.completed_fillings,
            (int)(view.last_ended.price == (int64_t)(orders[ch - 1].price * 100 + 0.5)));
    sprintf(what, "day: channel %d, phase, reached, starts, completed, price", ch);
    check_text(what, got, "0 1 1 1 1");
    sprintf(what, "day: channel %d counter", ch);
    check_code(what, vesk_read_totalizer(s.drv, ch, 0, 0, &total, &second, 0, 0), VESK_OK);
    sprintf(got, "%.2f", total);
    /* The view is taken afresh after the counter was read through the driver, so that both sides
       of the comparison show the same moment of the filling's history. */
    vesk_sim_view(s.sim, ch, &view);
    hundredths(expected, view.totalizer);
    sprintf(what, "day: channel %d counter against the dispenser's", ch);
    check_text(what, got, expected);
  }
  {
    vesk_sim_dispenser_view view;
    vesk_sim_view(s.sim, 1, &view);
    /* The view counts in hundredths, so 20.00 l is 2000. */
    check_code("day: channel 1 got its 20 l", (int32_t)view.last_ended.volume, 2000);
    vesk_sim_view(s.sim, 2, &view);
    /* The check asks for at least the preset and not for equality: at 52.30 a litre, 9.56 l costs
       499.99 and 9.57 l costs 500.51, so no hundredth of a litre hits 500.00 exactly. */
    check_code("day: channel 2's money covers the preset", view.last_ended.money >= 50000, 1);
    /* Counter and volume are both in hundredths of a litre, so the counter's gain over its start
       must equal the one filling made on this channel. */
    check_code("day: channel 2's counter moved on from its start", (int32_t)(view.totalizer - 1234567890),
               (int32_t)view.last_ended.volume);
  }
  check_code("day: stop tracing", vesk_sim_record(s.sim, NULL), VESK_OK);
  /* The sum runs over all lines of the simulator, not just those with dispensers; a line nobody
     used adds 0. */
  for (ch = 1; ch <= VESK_SIM_CHANNELS; ++ch) day_exchanges += stats_of(&s, ch).exchanges;
  close_station(&s);
}

/* The trace file of the day: a line per exchange with the simulated time, and nothing after the
 * recording stopped (the driver's release, which sends mode 0 to channels 1 and 3). */
static void day_trace(void) {
  /* A trace line has to fit in this buffer with its line end, or fgets would hand it out in two
     pieces and the count would be too high. */
  char line[256];
  int lines = 0, start = 0, read = 0, timed = 1;
  FILE* f = fopen(TRACE_FILE, "r");
  check_code("trace: the day's file", f != NULL, 1);
  if (f == NULL) return;
  while (fgets(line, sizeof line, f) != NULL) {
    ++lines;
    if (strstr(line, " ch03 > 10") != NULL) ++start;
    if (strstr(line, " ch02 < wait=50 max=255: 02 0B") != NULL) ++read; /* at the money preset */
    /* The time must be right-aligned with three places after the point. In "   12.340 ch03 > 10"
       the point is at index 5 and " ch0" at index 9, which is the distance of 4 asked for. One
       line that differs clears the flag for good. */
    if (!(line[0] == ' ' && strstr(line, ".") != NULL && strstr(line, " ch0") == strstr(line, ".") + 4)) timed = 0;
  }
  fclose(f);
  check_code("trace: a line per exchange while recorded", lines, (int32_t)day_exchanges);
  /* Without this lower bound, an empty file and a count of 0 would pass the comparison above. */
  check_code("trace: lines", lines > 100, 1);
  check_code("trace: the start on channel 3", start, 1);
  check_code("trace: channel 2 read at its preset", read > 0, 1);
  check_code("trace: every line timed", timed, 1);
}

/* ---- Faults on the line, and the channels without a dispenser. */

static void faults(void) {
  struct station s;
  vesk_sim_config config;
  vesk_sim_line_stats before, after;
  uint16_t word;
  char line[256];
  FILE* f;
  int raised = 0, vacant = 0;
  vesk_sim_config_init(&config, VESK_SIM_CONFIG_VERSION);
  config.dispensers = DISPENSERS;
  if (!open_station(&s, &config)) {
    check_text("faults: station", sim_error(), "");
    return;
  }
  check_code("faults: trace", vesk_sim_record(s.sim, "sim-c-host-faults.log"), VESK_OK);
  check_code("faults: attach", vesk_attach_channel(s.drv, 1), VESK_OK);

  /* One fault is injected for one exchange, and the stop uses it up, so the start further down
     meets only the fault injected for it. */
  check_code("faults: no reply before a stop", vesk_sim_inject(s.sim, 1, VESK_SIM_FAULT_NO_REPLY, 1, 0), VESK_OK);
  check_code("faults: the stop", vesk_stop(s.drv, 1, 0, 0), VESK_E_SERIAL);
  check_text("faults: the stop's message", last_error(VESK_TEXT_UTF8), "Невозможно остановить ТРК");
  /* A line that raises and a line that stays silent look the same to the host by their code,
     VESK_E_SERIAL; the message tells which operation failed. */
  check_code("faults: the line raises on a start", vesk_sim_inject(s.sim, 1, VESK_SIM_FAULT_THROW, 1, 0), VESK_OK);
  check_code("faults: the start", vesk_start(s.drv, 1, 0, 0), VESK_E_SERIAL);
  check_text("faults: the start's message", last_error(VESK_TEXT_UTF8), "Can't Start");

  /* The counts are compared as differences, so whatever the attach and the two failed commands
     added earlier on this line does not matter. */
  before = stats_of(&s, 1);
  vesk_sim_inject(s.sim, 1, VESK_SIM_FAULT_LINK_DOWN, 1, 0);
  /* The first poll still gets its answer and leaves the link down behind it. The next poll's
     exchange finds it down, has setup_line called and then succeeds too, so the host sees two good
     polls and only the statistics tell of the fault. */
  check_code("faults: a poll that takes the link down", vesk_get_status_word(s.drv, 1, 0, &word), VESK_OK);
  check_code("faults: the next poll", vesk_get_status_word(s.drv, 1, 0, &word), VESK_OK);
  after = stats_of(&s, 1);
  sprintf(line, "%u %u %u", (unsigned)(after.line_setups - before.line_setups),
          (unsigned)(after.line_configured - before.line_configured),
          (unsigned)(after.faults_shown[VESK_SIM_FAULT_LINK_DOWN] - before.faults_shown[VESK_SIM_FAULT_LINK_DOWN]));
  check_text("faults: line setups, lines configured, link faults", line, "1 1 1");

  /* Channel 5 has no dispenser: nothing answers, and its line sees nothing. */
  check_code("faults: a poll of channel 5", vesk_get_status_word(s.drv, 5, 0, &word), VESK_E_SERIAL);
  check_text("faults: its message", last_error(VESK_TEXT_UTF8), "Can't GetSost");
  /* The statistics leave out an exchange with a vacant channel, but the trace does record it, as
     the count of vacant lines below shows. The equality in day_trace therefore holds only because
     the day used channels with dispensers. */
  check_code("faults: channel 5's exchanges", (int32_t)stats_of(&s, 5).exchanges, 0);
  /* The recording ends before the release, and the file is read only after that, when nothing
     writes to it any more. */
  vesk_sim_record(s.sim, NULL);
  close_station(&s);

  f = fopen("sim-c-host-faults.log", "r");
  check_code("faults: the trace file", f != NULL, 1);
  if (f == NULL) return;
  while (fgets(line, sizeof line, f) != NULL) {
    if (strstr(line, " ch01 > 10 raised: simulated line fault on channel 1") != NULL) ++raised;
    if (strstr(line, " ch05 < wait=50 max=255: -- rc=2") != NULL) ++vacant;
  }
  fclose(f);
  check_code("faults: the raised start in the trace", raised, 1);
  check_code("faults: the unanswered poll of channel 5 in the trace", vacant, 1);
}

/* Faults rolled with a seed: two forecourts with the same seed show the same faults on the same
 * exchanges; the kinds named in a text, and only those. */
static void rolled_faults(void) {
  struct station a, b;
  vesk_sim_line_stats sa, sb;
  uint16_t word;
  int i, k, same = 1, shown = 0;
  char text[96];
  if (!open_station(&a, NULL) || !open_station(&b, NULL)) {
    check_text("rolled: stations", sim_error(), "");
    return;
  }
  /* The same setting is made in two ways, by constant for one forecourt and by text for the other,
     with the same seed. Channel 0 stands for all lines, so it reaches channel 7, which is polled
     below. */
  check_code("rolled: every kind at 0.1", vesk_sim_set_fault(a.sim, 0, VESK_SIM_FAULT_ALL, 0.1, 42), VESK_OK);
  check_code("rolled: by text", vesk_sim_set_faults(b.sim, 0, "0.1", 42), VESK_OK);
  /* Both forecourts get the same calls in the same number, which the comparison depends on. The
     results are ignored because many of these polls are meant to fail. */
  for (i = 0; i < 200; ++i) {
    vesk_get_status_word(a.drv, 7, 0, &word);
    vesk_get_status_word(b.drv, 7, 0, &word);
  }
  sa = stats_of(&a, 7);
  sb = stats_of(&b, 7);
  /* The comparison is by count per kind; the sum is taken from one forecourt only, since the other
     must show the same. */
  for (k = 0; k < VESK_SIM_FAULT_KINDS; ++k) {
    if (sa.faults_shown[k] != sb.faults_shown[k]) same = 0;
    shown += (int)sa.faults_shown[k];
  }
  check_code("rolled: the same faults from the same seed", same, 1);
  /* The bounds are wide on purpose: they rule out faults that hardly appear or swamp the 200
     polls, without tying the check to one exact sequence of rolls. */
  check_code("rolled: faults shown", shown > 20 && shown < 120, 1);

  /* Channel 8 has not been polled yet, so its counts start from 0. The text mixes a percentage
     with a fraction, and both forms have to be accepted. */
  check_code("rolled: the kinds named", vesk_sim_set_faults(b.sim, 8, "garbage:50%,noreply:0.25", 7), VESK_OK);
  for (i = 0; i < 100; ++i) vesk_get_status_word(b.drv, 8, 0, &word);
  sb = stats_of(&b, 8);
  /* The first two figures are results of comparisons, 1 or 0, with bounds well below the 50 and 25
     in a hundred asked for. The third is a plain count and must be 0, since those kinds were not
     named. */
  sprintf(text, "%d %d %d", sb.faults_shown[VESK_SIM_FAULT_GARBAGE] > 20, sb.faults_shown[VESK_SIM_FAULT_NO_REPLY] > 5,
          (int)(sb.faults_shown[VESK_SIM_FAULT_SHORT] + sb.faults_shown[VESK_SIM_FAULT_LINK_DOWN]));
  check_text("rolled: garbage, no reply, the others", text, "1 1 0");
  check_code("rolled: off", vesk_sim_set_faults(b.sim, 8, "off", 7), VESK_OK);
  /* The counts go on from before and are not cleared by "off", so the check compares with the
     snapshot taken just before it. */
  for (i = 0; i < 50; ++i) vesk_get_status_word(b.drv, 8, 0, &word);
  check_code("rolled: nothing after off", (int32_t)(stats_of(&b, 8).faults_shown[VESK_SIM_FAULT_GARBAGE]),
             (int32_t)sb.faults_shown[VESK_SIM_FAULT_GARBAGE]);
  close_station(&a);
  close_station(&b);
}

/* A scaled clock runs on by itself: the price's pause (340 ms at least) is 34 s at speed 100. */
static void scaled_clock(void) {
  struct station s;
  vesk_sim_config config;
  int64_t now = 0;
  vesk_sim_config_init(&config, VESK_SIM_CONFIG_VERSION);
  config.clock = VESK_SIM_CLOCK_SCALED;
  config.speed = 100.0;
  if (!open_station(&s, &config)) {
    check_text("scaled: station", sim_error(), "");
    return;
  }
  check_code("scaled: price", vesk_set_price(s.drv, 1, 0, 0, 0, 0, 45.60), VESK_OK);
  check_code("scaled: now", vesk_sim_now(s.sim, &now), VESK_OK);
  /* 340 ms of real time at speed 100 are 34000 simulated ms. Only a lower bound can be checked,
     because the clock keeps running until it is read. */
  check_code("scaled: 34 s after the price", now >= 34000, 1);
  check_sim("scaled: advance", vesk_sim_advance(s.sim, 10), VESK_E_ARGUMENT,
            "vesk_sim_advance: the clock is scaled: it runs by itself");
  close_station(&s);
}

/* ---- A forecourt's handle once it is released: every call refused, nothing touched; its port
 * answers as a line with nothing behind it; a release from inside its own callback is refused. */

static int32_t dead_release(vesk_sim* s) { return vesk_sim_release(s); }
/* The wrappers give the calls otherwise usable arguments, so that the dead handle is the one
   reason left for a refusal. */
static int32_t dead_port(vesk_sim* s) {
  vesk_port port;
  return vesk_sim_port(s, &port);
}
static int32_t dead_line_setup(vesk_sim* s) { return vesk_sim_set_line_setup(s, NULL, NULL); }
static int32_t dead_advance(vesk_sim* s) { return vesk_sim_advance(s, 10); }
static int32_t dead_now(vesk_sim* s) {
  /* The 7 is a mark: a refused call must leave the output alone. If it was written to, the wrapper
     returns VESK_E_FAILED, which the caller does not expect. */
  int64_t ms = 7;
  const int32_t rc = vesk_sim_now(s, &ms);
  return ms == 7 ? rc : VESK_E_FAILED;
}
static int32_t dead_configure(vesk_sim* s) {
  vesk_sim_config config;
  vesk_sim_config_init(&config, VESK_SIM_CONFIG_VERSION);
  return vesk_sim_configure(s, 1, &config.dispenser[0]);
}
static int32_t dead_get_settings(vesk_sim* s) {
  vesk_sim_dispenser_settings settings;
  return vesk_sim_get_settings(s, 1, &settings);
}
static int32_t dead_view(vesk_sim* s) {
  vesk_sim_dispenser_view view;
  return vesk_sim_view(s, 1, &view);
}
static int32_t dead_stats(vesk_sim* s) {
  vesk_sim_line_stats st;
  return vesk_sim_stats(s, 1, &st);
}
static int32_t dead_set_fault(vesk_sim* s) { return vesk_sim_set_fault(s, 0, VESK_SIM_FAULT_ALL, 0.5, 1); }
static int32_t dead_set_faults(vesk_sim* s) { return vesk_sim_set_faults(s, 0, "off", 1); }
static int32_t dead_inject(vesk_sim* s) { return vesk_sim_inject(s, 1, VESK_SIM_FAULT_NO_REPLY, 1, 0); }
/* The name is one that no other check uses; released_handles looks for this file afterwards to see
   that a refused call created nothing. */
static int32_t dead_record(vesk_sim* s) { return vesk_sim_record(s, "sim-c-host-dead.log"); }

/* The name goes into the expected message as well as the label, so it has to be the exact name of
   the function that run calls. */
struct sim_call {
  const char* name;
  int32_t (*run)(vesk_sim*);
};

static const struct sim_call sim_calls[] = {
    {"vesk_sim_release", dead_release},
    {"vesk_sim_port", dead_port},
    {"vesk_sim_set_line_setup", dead_line_setup},
    {"vesk_sim_advance", dead_advance},
    {"vesk_sim_now", dead_now},
    {"vesk_sim_configure", dead_configure},
    {"vesk_sim_get_settings", dead_get_settings},
    {"vesk_sim_view", dead_view},
    {"vesk_sim_stats", dead_stats},
    {"vesk_sim_set_fault", dead_set_fault},
    {"vesk_sim_set_faults", dead_set_faults},
    {"vesk_sim_inject", dead_inject},
    {"vesk_sim_record", dead_record},
};

static void released_handles(void) {
  vesk_sim* released = NULL;
  /* The forged handle points at a local variable: memory that can be read but never was a
     simulator. It sets apart a handle that was once good from one that never was, and both must be
     refused alike. */
  vesk_sim* forged = (vesk_sim*)&released;
  vesk_sim* handles[2];
  const char* kinds[2] = {"released", "forged"};
  char what[160], message[160];
  size_t i, k;
  FILE* f;
  check_code("dead: a simulator", vesk_sim_create(NULL, &released), VESK_OK);
  check_code("dead: its release", vesk_sim_release(released), VESK_OK);
  handles[0] = released;
  handles[1] = forged;
  for (k = 0; k < 2; ++k)
    for (i = 0; i < sizeof sim_calls / sizeof sim_calls[0]; ++i) {
      sprintf(what, "dead: %s on a %s handle", sim_calls[i].name, kinds[k]);
      sprintf(message, "%s: sim is not a live simulator", sim_calls[i].name);
      check_sim(what, sim_calls[i].run(handles[k]), VESK_E_ARGUMENT, message);
    }
  /* Opening for reading creates nothing, so a null result means there is no such file. One left by
     an earlier run would fail this check, hence the directory of its own. */
  f = fopen("sim-c-host-dead.log", "r");
  check_code("dead: no trace file made", f == NULL, 1);
  if (f != NULL) fclose(f);
}

/* A driver whose forecourt went first: its calls fail as on a line with nothing at its end, and
 * its release (which sends through the port) still works. */
static void driver_outlives_forecourt(void) {
  struct station s;
  uint16_t word = 0;
  if (!open_station(&s, NULL)) {
    check_text("outlived: station", sim_error(), "");
    return;
  }
  check_code("outlived: the forecourt released first", vesk_sim_release(s.sim), VESK_OK);
  check_code("outlived: a poll", vesk_get_status_word(s.drv, 1, 0, &word), VESK_E_SERIAL);
  check_text("outlived: its message", last_error(VESK_TEXT_UTF8), "Can't GetSost");
  /* close_station would not do here: it releases the simulator as well, and a second release of
     the same handle is refused. */
  check_code("outlived: the driver's release", vesk_release(s.drv), VESK_OK);
}

/* The line setup that releases the forecourt whose exchange called it, and notes the answer. */
static vesk_sim* setup_sim;
static vesk_driver* setup_drv;
/* Holds -1 until the callback has run. These variables are static because the callback is
   registered with a null user pointer and has no other way to reach the test. */
static int32_t setup_release = -1;
static char setup_message[256];
static int32_t VESK_CALL releasing_setup(void* user, uint8_t ch) {
  (void)user;
  setup_release = vesk_sim_release(setup_sim);
  /* The text is copied at once, before the line setup and the rest of the outer exchange can
     change this thread's last error. */
  strcpy(setup_message, sim_error());
  /* The refused release must not stop the callback from doing its real work: the exchange that
     called it still needs its line set up to go through. */
  return vesk_setup_line(setup_drv, ch);
}

static void release_inside_callback(void) {
  struct station s;
  vesk_sim_dispenser_view view;
  uint16_t word = 0;
  if (!open_station(&s, NULL)) {
    check_text("inside: station", sim_error(), "");
    return;
  }
  /* Both have to be set before the link fault, since the callback reads them as soon as an
     exchange finds the link down. */
  setup_sim = s.sim;
  setup_drv = s.drv;
  check_code("inside: the line setup", vesk_sim_set_line_setup(s.sim, releasing_setup, NULL), VESK_OK);
  check_code("inside: attach", vesk_attach_channel(s.drv, 1), VESK_OK);
  vesk_sim_inject(s.sim, 1, VESK_SIM_FAULT_LINK_DOWN, 1, 0);
  check_code("inside: a poll that takes the link down", vesk_get_status_word(s.drv, 1, 0, &word), VESK_OK);
  check_code("inside: the poll whose exchange sets the line up", vesk_get_status_word(s.drv, 1, 0, &word), VESK_OK);
  check_code("inside: the release refused", setup_release, VESK_E_ARGUMENT);
  check_text("inside: its message", setup_message,
             "vesk_sim_release: the simulator is running a call on this thread, from inside which it cannot be "
             "released: release it after that call returns");
  /* A view that succeeds shows that the handle is still live after the refused release, so the
     ordinary close at the end is valid. */
  check_code("inside: the forecourt lives on", vesk_sim_view(s.sim, 1, &view), VESK_OK);
  check_code("inside: the line set up once", (int32_t)stats_of(&s, 1).line_setups, 1);
  close_station(&s);
}

/* The fastest flow on a clock brought to its limit in one step: the filling's figures exact. */
static void clock_limit(void) {
  struct station s;
  vesk_sim_config config;
  vesk_sim_dispenser_view view;
  char got[64];
  vesk_sim_config_init(&config, VESK_SIM_CONFIG_VERSION);
  config.dispensers = 1;
  config.dispenser[0].flow_litres_per_minute = 1000.0;
  if (!open_station(&s, &config)) {
    check_text("limit: station", sim_error(), "");
    return;
  }
  check_code("limit: order", vesk_preset_volume(s.drv, 1, 0, 0, 0, 20.00), VESK_OK);
  check_code("limit: start", vesk_start(s.drv, 1, 0, 0), VESK_OK);
  /* The order and the start have already moved the clock a little, and a step past the limit would
     be refused. Stopping 1000000 ms short leaves 1000 s for that. */
  check_code("limit: to the clock's limit", vesk_sim_advance(s.sim, 10000000000000LL - 1000000), VESK_OK);
  check_code("limit: view", vesk_sim_view(s.sim, 1, &view), VESK_OK);
  /* At 1000 l/min the 20 l are done in 1.2 s, while the step lasts for centuries; the volume must
     still stop at exactly 2000 hundredths. The filling has not been reset, so the figures are
     under current and the phase is 4, not the 0 seen after a reset. */
  sprintf(got, "%ld %d %d", (long)view.current.volume, (int)view.phase, (int)view.current.reached_preset);
  check_text("limit: volume, phase, reached", got, "2000 4 1");
  close_station(&s);
}

#ifndef _WIN32
/* A FIFO at the trace's path, with and without a reader: refused at once, nothing written. */
static void trace_fifo(void) {
  struct station s;
  const char* path = "sim-c-host.fifo";
  int reader;
  const char* refused = "vesk_sim_record: \"sim-c-host.fifo\" is a FIFO, not a regular file: a trace is written "
                        "to a regular file";
  /* mkfifo fails if the name exists, so one left by an interrupted run is removed first. */
  unlink(path);
  if (mkfifo(path, 0600) != 0 || !open_station(&s, NULL)) {
    check_text("fifo: set up", "failed", "");
    return;
  }
  /* Opening a FIFO for writing normally waits until a reader comes, so the simulator has to refuse
     without such an open, or the host would hang here. */
  check_sim("fifo: no reader", vesk_sim_record(s.sim, path), VESK_E_FAILED, refused);
  /* O_NONBLOCK lets the read end open although nobody writes. With a reader present an open for
     writing would succeed, so this second call shows that the refusal depends on the kind of file. */
  reader = open(path, O_RDONLY | O_NONBLOCK);
  check_sim("fifo: a reader", vesk_sim_record(s.sim, path), VESK_E_FAILED, refused);
  close(reader);
  close_station(&s);
  unlink(path);
}
#endif

/* ---- The interface's own errors: each row one call with its result and message. */

static vesk_sim* table_sim;
/* The create rows change table_config and put it back from table_defaults; errors fills both
   before the first row runs. */
static vesk_sim_config table_config, table_defaults;

static int32_t create_null(void) { return vesk_sim_create(NULL, NULL); }
/* Creates from table_config as the calling row changed it. A simulator that was made against
   expectation is released, and the defaults are restored whatever the result, so one row's bad
   value does not reach the next. */
static int32_t create_with(void) {
  vesk_sim* made = NULL;
  int32_t rc = vesk_sim_create(&table_config, &made);
  if (made != NULL) vesk_sim_release(made);
  table_config = table_defaults;
  return rc;
}
static int32_t create_version_2(void) {
  table_config.version = 2;
  return create_with();
}
static int32_t create_33(void) {
  table_config.dispensers = 33;
  return create_with();
}
static int32_t create_flow(void) {
  table_config.dispenser[1].flow_litres_per_minute = -1.0;
  return create_with();
}
static int32_t create_clock(void) {
  table_config.clock = 7;
  return create_with();
}
static int32_t create_speed(void) {
  table_config.clock = VESK_SIM_CLOCK_SCALED;
  /* The speed is set together with the scaled clock, the one that uses it. 0 lies outside the
     range although the message begins it there, as its "(above 0)" says. */
  table_config.speed = 0.0;
  return create_with();
}
/* The rows for configure copy their settings from table_config afterwards, so they count on this
   refused call leaving it usable. */
static int32_t init_version_0(void) { return vesk_sim_config_init(&table_config, 0); }
static int32_t now_null_sim(void) {
  int64_t ms;
  return vesk_sim_now(NULL, &ms);
}
static int32_t view_5(void) {
  vesk_sim_dispenser_view view;
  return vesk_sim_view(table_sim, 5, &view);
}
static int32_t view_null(void) { return vesk_sim_view(table_sim, 1, NULL); }
static int32_t stats_33(void) {
  vesk_sim_line_stats st;
  return vesk_sim_stats(table_sim, 33, &st);
}
/* The same channel that view_5 is refused for is accepted here: views exist per dispenser, 1..4 in
   this table, but statistics per line, 1..32. */
static int32_t stats_5(void) {
  vesk_sim_line_stats st;
  return vesk_sim_stats(table_sim, 5, &st);
}
static int32_t advance_back(void) { return vesk_sim_advance(table_sim, -1); }
static int32_t configure_counter(void) {
  vesk_sim_dispenser_settings settings = table_config.dispenser[0];
  /* One more than the largest ten-digit counter, 9999999999. */
  settings.totalizer_start = 10000000000LL;
  return vesk_sim_configure(table_sim, 0, &settings);
}
static int32_t configure_all(void) {
  vesk_sim_dispenser_settings settings = table_config.dispenser[0];
  settings.flow_litres_per_minute = 55.5;
  return vesk_sim_configure(table_sim, 0, &settings);
}
/* Reads the last dispenser to show that channel 0 in configure_all reached them all. The exact
   comparison works because 55.5 has an exact binary form. It depends on configure_all having run
   earlier. */
static int32_t configured_flow(void) {
  vesk_sim_dispenser_settings settings;
  const int32_t rc = vesk_sim_get_settings(table_sim, 4, &settings);
  return rc != VESK_OK ? rc : settings.flow_litres_per_minute == 55.5 ? VESK_OK : VESK_E_FAILED;
}
static int32_t fault_kind_7(void) { return vesk_sim_set_fault(table_sim, 0, 7, 0.5, 1); }
static int32_t fault_too_likely(void) { return vesk_sim_set_fault(table_sim, 0, VESK_SIM_FAULT_SHORT, 1.5, 1); }
static int32_t faults_text(void) { return vesk_sim_set_faults(table_sim, 0, "often", 1); }
static int32_t faults_kind(void) { return vesk_sim_set_faults(table_sim, 0, "hiccup:0.1", 1); }
static int32_t inject_negative(void) { return vesk_sim_inject(table_sim, 1, VESK_SIM_FAULT_NO_REPLY, -1, 0); }
/* Channel 0 means all lines when fault probabilities are set, but an injection needs one line, so
   here it is out of range. */
static int32_t inject_all(void) { return vesk_sim_inject(table_sim, 0, VESK_SIM_FAULT_NO_REPLY, 1, 0); }
static int32_t record_nowhere(void) { return vesk_sim_record(table_sim, "no-such-directory/trace.log"); }
static int32_t line_setup_off(void) { return vesk_sim_set_line_setup(table_sim, NULL, NULL); }
/* The null device exists and could be opened for writing, so the refusal comes from its not being
   a regular file. */
static int32_t record_device(void) { return vesk_sim_record(table_sim, NULL_DEVICE); }
/* 2^53 ms, where a flow's figures overflowed; the most a step can be; the clock's very limit. */
static int32_t advance_2_53(void) { return vesk_sim_advance(table_sim, 9007199254740992LL); }
/* This row and the one before expect "it is at 0" in the message, so no earlier row may move the
   clock of table_sim, and a refused step must leave it in place. */
static int32_t advance_most(void) { return vesk_sim_advance(table_sim, 9223372036854775807LL); }
/* The step from 0 to exactly the limit is accepted: the limit itself is still a valid time, and
   the next row shows that 1 ms more is not. */
static int32_t advance_to_limit(void) { return vesk_sim_advance(table_sim, 10000000000000LL); }
static int32_t advance_past_limit(void) { return vesk_sim_advance(table_sim, 1); }
static int32_t now_at_limit(void) {
  int64_t now = 0;
  const int32_t rc = vesk_sim_now(table_sim, &now);
  return rc != VESK_OK ? rc : now == 10000000000000LL ? VESK_OK : VESK_E_FAILED;
}

struct row {
  const char* name;
  int32_t (*run)(void);
  int32_t result;
  /* Empty for a row that succeeds, since check_sim compares the last error in that case too. */
  const char* message;
};

/* The rows share table_sim and run from top to bottom, and some build on others: the flow is set
   before it is read back, and the clock reaches its limit before the rows that test it there. New
   rows that advance the clock belong at the end. */
static const struct row rows[] = {
    {"create without an output", create_null, VESK_E_ARGUMENT, "vesk_sim_create: sim is null"},
    {"create, config version 2", create_version_2, VESK_E_ARGUMENT,
     "vesk_sim_create: config->version 2 is not VESK_SIM_CONFIG_VERSION (1)"},
    {"create, 33 dispensers", create_33, VESK_E_RANGE, "vesk_sim_create: config->dispensers 33 is outside 1..32"},
    {"create, a negative flow", create_flow, VESK_E_RANGE,
     "vesk_sim_create: config->dispenser[1].flow_litres_per_minute -1.000000 is outside 0..1000"},
    {"create, clock 7", create_clock, VESK_E_ARGUMENT,
     "vesk_sim_create: config->clock 7 is neither VESK_SIM_CLOCK_MANUAL nor VESK_SIM_CLOCK_SCALED"},
    {"create, speed 0", create_speed, VESK_E_RANGE,
     "vesk_sim_create: config->speed 0.000000 is outside 0..1000000 (above 0)"},
    {"config of version 0", init_version_0, VESK_E_ARGUMENT,
     "vesk_sim_config_init: version 0 is not VESK_SIM_CONFIG_VERSION (1)"},
    {"now of no simulator", now_null_sim, VESK_E_ARGUMENT, "vesk_sim_now: sim is null"},
    {"view of channel 5", view_5, VESK_E_RANGE, "vesk_sim_view: channel 5 is outside 1..4 (the dispensers)"},
    {"view into null", view_null, VESK_E_ARGUMENT, "vesk_sim_view: view is null"},
    {"stats of line 33", stats_33, VESK_E_RANGE, "vesk_sim_stats: channel 33 is outside 1..32 (the lines)"},
    {"stats of line 5, no dispenser", stats_5, VESK_OK, ""},
    {"advance backwards", advance_back, VESK_E_RANGE, "vesk_sim_advance: ms -1 is below 0"},
    {"a counter of eleven digits", configure_counter, VESK_E_RANGE,
     "vesk_sim_configure: totalizer_start 10000000000 is outside 0..9999999999"},
    {"every dispenser's flow", configure_all, VESK_OK, ""},
    {"the flow of dispenser 4", configured_flow, VESK_OK, ""},
    {"fault kind 7", fault_kind_7, VESK_E_ARGUMENT, "vesk_sim_set_fault: kind 7 is no VESK_SIM_FAULT_* kind"},
    {"probability 1.5", fault_too_likely, VESK_E_RANGE, "vesk_sim_set_fault: probability 1.500000 is outside 0..1"},
    {"fault text", faults_text, VESK_E_ARGUMENT,
     "vesk_sim_set_faults: \"often\" is neither a probability nor kind:probability"},
    {"fault kind by name", faults_kind, VESK_E_ARGUMENT,
     "vesk_sim_set_faults: unknown fault \"hiccup\"; kinds: all, noreply, throw, short, garbage, link, nondecimal, "
     "stuck"},
    {"inject -1", inject_negative, VESK_E_RANGE, "vesk_sim_inject: count -1 is below 0"},
    {"inject on line 0", inject_all, VESK_E_RANGE, "vesk_sim_inject: channel 0 is outside 1..32 (the lines)"},
    {"trace into no directory", record_nowhere, VESK_E_FAILED,
     "vesk_sim_record: cannot open \"no-such-directory/trace.log\" for writing"},
    {"no line setup", line_setup_off, VESK_OK, ""},
    {"trace into the null device", record_device, VESK_E_FAILED,
     "vesk_sim_record: \"" NULL_DEVICE "\" is a device, not a regular file: a trace is written to a regular file"},
    {"advance by 2^53 ms", advance_2_53, VESK_E_RANGE,
     "vesk_sim_advance: ms 9007199254740992 would take the clock past 10000000000000 (it is at 0)"},
    {"advance by the most an int64_t holds", advance_most, VESK_E_RANGE,
     "vesk_sim_advance: ms 9223372036854775807 would take the clock past 10000000000000 (it is at 0)"},
    {"advance to the clock's limit", advance_to_limit, VESK_OK, ""},
    {"the clock at its limit", now_at_limit, VESK_OK, ""},
    {"advance past the clock's limit", advance_past_limit, VESK_E_RANGE,
     "vesk_sim_advance: ms 1 would take the clock past 10000000000000 (it is at 10000000000000)"},
};

static void errors(void) {
  size_t i;
  /* The size is chosen for the cut: "vesk_sim_view: " has 15 characters, and the terminating zero
     takes the last place. */
  char text[16];
  uint32_t length = 0;
  vesk_sim_config_init(&table_config, VESK_SIM_CONFIG_VERSION);
  table_config.dispensers = DISPENSERS;
  /* The copy is taken after the number of dispensers is set, so create_with restores a
     configuration with four of them. */
  table_defaults = table_config;
  check_code("errors: a simulator", vesk_sim_create(&table_config, &table_sim), VESK_OK);
  for (i = 0; i < sizeof rows / sizeof rows[0]; ++i)
    check_sim(rows[i].name, rows[i].run(), rows[i].result, rows[i].message);

  /* The texts as vesk_last_error hands them out: cut to the buffer, its full length told. */
  vesk_sim_view(table_sim, 1, NULL);
  check_code("errors: a cut text", vesk_sim_last_error(VESK_TEXT_CP1251, text, sizeof text, &length), VESK_E_BUFFER);
  check_text("errors: the cut text", text, "vesk_sim_view: ");
  /* The length told is that of the whole text, 27 without the terminating zero, so a caller can
     work out the buffer it needs. */
  check_code("errors: its length", (int32_t)length, (int32_t)strlen("vesk_sim_view: view is null"));
  check_code("errors: unknown encoding", vesk_sim_last_error(1252, text, sizeof text, NULL), VESK_E_ARGUMENT);

  /* Each library keeps a last error of its own. */
  check_code("errors: the driver's range error", vesk_set_price(NULL, 1, 0, 0, 0, 0, 1.0), VESK_E_ARGUMENT);
  check_code("errors: a failed call of the simulator", vesk_sim_view(table_sim, 1, NULL), VESK_E_ARGUMENT);
  /* The simulator's failure came after the driver's, so a shared store would show the text about
     the view here. */
  check_text("errors: the driver's last error stays", last_error(VESK_TEXT_UTF8), "vesk_set_price: driver is null");
  check_code("errors: release", vesk_sim_release(table_sim), VESK_OK);
}

int main(void) {
  int32_t major = 0, minor = 0, patch = 0;
  char text[32];
  check_code("version", vesk_sim_version(&major, &minor, &patch), VESK_OK);
  sprintf(text, "%d.%d.%d", (int)major, (int)minor, (int)patch);
  check_text("version is", text, "2.50.0");
  filling_day();
  /* Has to follow filling_day, which writes the file and leaves the count of exchanges to compare
     it with. */
  day_trace();
  faults();
  rolled_faults();
  scaled_clock();
  released_handles();
  driver_outlives_forecourt();
  release_inside_callback();
  clock_limit();
#ifndef _WIN32
  trace_fifo();
#endif
  errors();
  return summary("sim c host");
}
