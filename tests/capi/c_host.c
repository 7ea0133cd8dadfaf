/* A host written in C over the whole C interface, on the simulated forecourt: every operation
 * with its result, its message, what it sent and what it gave back; the errors (range, serial,
 * bad arguments) with their texts in UTF-8 and Windows-1251; a filling from start to end with
 * its figures and the counter; the menu; the release.
 *
 *   c_host [--no-click]   (the click opens the modal dialog on Windows)
 * Prints a line per failed check and ends with "c host: N passed, M failed". */
#include <stdio.h>
#include <string.h>

#include "tests/capi/support/Checks.h"
#include "tests/capi/support/SimPort.h"
#include "vesk/veskc.h"

/* The expected traces spell this channel out as "ch03", so another number here means rewriting the
   sent column of both tables and the release check in main. */
#define CH 3
#define TOTALIZER_START 1234567890 /* 12345678.90 l: every counter digit in use */

/* One rig serves the whole run: the simulator and the driver keep their state from row to row, so
   a row's expected result can depend on the rows before it. */
struct rig {
  simport* sim;
  vesk_driver* drv;
  char out[256]; /* what a row's operation gave back, as text */
};

/* ---- The rows' operations: each calls one function and describes what it gave back. */

static int32_t protocol_name_utf8(struct rig* r) {
  return vesk_get_protocol_name(r->drv, VESK_TEXT_UTF8, r->out, sizeof r->out, NULL);
}
static int32_t protocol_name_1251(struct rig* r) {
  return vesk_get_protocol_name(r->drv, VESK_TEXT_CP1251, r->out, sizeof r->out, NULL);
}
/* Ten bytes leave nine for text. "v2.50#" takes 6 and the first Cyrillic letter 2, which makes 8;
   the next letter would need bytes 9 and 10, so the cut falls between whole characters. The length
   is still that of the full text, 33 bytes, while the error message counts 34 with the terminator. */
static int32_t protocol_name_cut(struct rig* r) {
  uint32_t length = 0;
  char text[10];
  const int32_t rc = vesk_get_protocol_name(r->drv, VESK_TEXT_UTF8, text, sizeof text, &length);
  sprintf(r->out, "%s (%u)", text, (unsigned)length);
  return rc;
}
static int32_t protocol_name_bad_encoding(struct rig* r) {
  return vesk_get_protocol_name(r->drv, 1252, r->out, sizeof r->out, NULL);
}
static int32_t attach(struct rig* r) { return vesk_attach_channel(r->drv, CH); }
/* The 9 is neither of the expected answers, 0 and 1, so a call that returns VESK_OK without
   writing the state fails the row. */
static int32_t link_state(struct rig* r) {
  uint8_t state = 9;
  const int32_t rc = vesk_get_link_state(r->drv, CH, &state);
  sprintf(r->out, "%u", (unsigned)state);
  return rc;
}
/* The value set here lasts until the next exchange: the following row reads 0, then the price goes
   out and the link reads 1 again. */
static int32_t link_down(struct rig* r) { return vesk_set_link_state(r->drv, CH, 0); }
static int32_t price(struct rig* r) { return vesk_set_price(r->drv, CH, 0, 0, 0, 0, 45.60); }
/* Refused before anything is sent: the row expects an empty trace along with the range error. */
static int32_t price_too_high(struct rig* r) { return vesk_set_price(r->drv, CH, 0, 0, 0, 0, 100.00); }
/* A third decimal is refused as a range error too, not rounded to 12.35 or 12.34. */
static int32_t price_fraction(struct rig* r) { return vesk_set_price(r->drv, CH, 0, 0, 0, 0, 12.345); }
static int32_t preset_money(struct rig* r) { return vesk_preset_money(r->drv, CH, 0, 0, 0, 45.60); }
static int32_t preset_volume(struct rig* r) { return vesk_preset_volume(r->drv, CH, 0, 0, 0, 20.00); }
static int32_t preset_too_much(struct rig* r) { return vesk_preset_volume(r->drv, CH, 0, 0, 0, 1000.00); }
static int32_t start_channel_0(struct rig* r) { return vesk_start(r->drv, 0, 0, 0); }
static int32_t start(struct rig* r) { return vesk_start(r->drv, CH, 0, 0); }
/* The extra arguments change nothing on the wire: the row expects the same single byte as a plain
   start. The same holds for stop_ex and stop. */
static int32_t start_ex(struct rig* r) { return vesk_start_ex(r->drv, CH, 0, 7, 7); }
static int32_t stop(struct rig* r) { return vesk_stop(r->drv, CH, 0, 0); }
static int32_t stop_ex(struct rig* r) { return vesk_stop_ex(r->drv, CH, 0, 0, 0x105); }
/* The last argument of 1 puts a stop in front of the reset: the trace is 20 and then 30, where the
   plain reset further down sends 30 alone. */
static int32_t reset_after_stop(struct rig* r) { return vesk_reset(r->drv, CH, 0, 0, 1); }
/* 256 is the first value that does not fit a byte; the row expects a range error and no exchange
   rather than a wrap to sub-channel 0. */
static int32_t reset_sub_256(struct rig* r) { return vesk_reset(r->drv, CH, 256, 0, 0); }
static int32_t query_option(struct rig* r) {
  int32_t answer = 9;
  const int32_t rc = vesk_query_option(r->drv, 0, &answer);
  sprintf(r->out, "%d", (int)answer);
  return rc;
}
/* Both start values show what the call wrote. For kind 9 the expected text is "known=0 value=-5":
   the call succeeds, clears known and leaves value as the caller had it. */
static int32_t capability(struct rig* r, int32_t kind) {
  int32_t value = -5, known = 9;
  const int32_t rc = vesk_get_capability(r->drv, kind, &value, &known);
  sprintf(r->out, "known=%d value=%d", (int)known, (int)value);
  return rc;
}
static int32_t capability_7(struct rig* r) { return capability(r, 7); }
static int32_t capability_9(struct rig* r) { return capability(r, 9); }
static int32_t mode_1(struct rig* r) { return vesk_set_setting(r->drv, CH, 1, 111, 1); }
static int32_t mode_256(struct rig* r) { return vesk_set_setting(r->drv, CH, 1, 111, 256); }
/* A setting number other than 111 is accepted and ignored as far as the line is concerned: VESK_OK
   with nothing sent. */
static int32_t other_setting(struct rig* r) { return vesk_set_setting(r->drv, CH, 1, 5, 1); }
/* Expects the same two exchanges as mode_1, so it has to run after that row; the refused 256 and
   the setting 5 in between must leave the stored mode alone. */
static int32_t restore_mode(struct rig* r) { return vesk_restore_mode(r->drv, CH, 0); }
static int32_t clear_mode(struct rig* r) { return vesk_clear_mode(r->drv, CH, 0); }
static int32_t status_word(struct rig* r) {
  uint16_t word = 0xFFFF;
  const int32_t rc = vesk_get_status_word(r->drv, CH, 0, &word);
  sprintf(r->out, "%04X", (unsigned)word);
  return rc;
}
/* Sends nothing: the value comes from the reply to an earlier poll, so the row stands after the
   status word's. The idle reply ends in 07 45, which gives 0.745. */
static int32_t aux_reading(struct rig* r) {
  double reading = 0;
  const int32_t rc = vesk_get_aux_reading(r->drv, CH, 0, 0, &reading);
  sprintf(r->out, "%.3f", reading);
  return rc;
}
/* The record is filled with AA first, so a field the call leaves alone prints as AA instead of
   passing for a zero. */
static int32_t short_status(struct rig* r) {
  vesk_short_status st;
  int32_t rc;
  memset(&st, 0xAA, sizeof st);
  rc = vesk_get_short_status(r->drv, CH, 0, 0, &st);
  sprintf(r->out, "%02X %02X %02X %02X", st.status_code, st.trailer_code, st.status_low_bits, st.full_status_flag);
  return rc;
}
/* Prints two reserved bytes besides the fields: they must still hold the AA filled in here, since
   the call may not write them. After a poll without a reply the status code reads C0 and the full
   status flag 01, while the trailer code, the low bits and the extra flag stay AA. */
static int32_t status(struct rig* r) {
  vesk_dispenser_status st;
  int32_t rc;
  memset(&st, 0xAA, sizeof st);
  rc = vesk_get_status(r->drv, CH, 0, 0, &st);
  sprintf(r->out, "%02X %02X %02X %02X %.2f %02X, kept %02X %02X", st.status_code, st.trailer_code, st.status_low_bits,
          st.full_status_flag, st.reported_limit, st.extra_flag, st.reserved2[0], st.reserved21[10]);
  return rc;
}
/* Makes no exchange of its own; it returns the figures the driver already holds. The -1 start
   values tell a written 0.00 from an output left untouched. */
static int32_t filling(struct rig* r) {
  double volume = -1, money = -1;
  const int32_t rc = vesk_get_filling(r->drv, CH, 0, &volume, &money);
  sprintf(r->out, "%.2f %.2f", volume, money);
  return rc;
}
static int32_t reset(struct rig* r) { return vesk_reset(r->drv, CH, 0, 0, 0); }
/* On a failed read both outputs are expected as 0.00, not the -1 they start with, so the call
   clears them even when it returns an error. The trace shows a reset before the counter request
   and another after it, the second one sent even though the request got no reply. */
static int32_t counter(struct rig* r) {
  double total = -1, second = -1;
  const int32_t rc = vesk_read_totalizer(r->drv, CH, 0, 0, &total, &second, 0, 0);
  sprintf(r->out, "%.2f %.2f", total, second);
  return rc;
}
static int32_t null_driver(struct rig* r) {
  (void)r;
  return vesk_start(NULL, CH, 0, 0);
}
static int32_t null_volume(struct rig* r) {
  double money = -1;
  return vesk_get_filling(r->drv, CH, 0, NULL, &money);
}
static int32_t null_record(struct rig* r) { return vesk_get_status(r->drv, CH, 0, 0, NULL); }
static int32_t null_port(struct rig* r) {
  vesk_driver* made = NULL;
  (void)r;
  return vesk_create(NULL, NULL, &made);
}
/* Works on a local port structure with the exchange callback taken out, so the driver under test
   keeps its own. Creation has to fail at the check of the arguments, before any callback is used. */
static int32_t port_without_exchange(struct rig* r) {
  vesk_port port;
  vesk_driver* made = NULL;
  simport_port(r->sim, &port);
  port.exchange = NULL;
  return vesk_create(&port, NULL, &made);
}
static int32_t release_null(struct rig* r) {
  (void)r;
  return vesk_release(NULL);
}
/* No row attaches channel 5, so there is no line setup for the call to repeat. */
static int32_t setup_unattached(struct rig* r) { return vesk_setup_line(r->drv, 5); }
/* Attaching may have configured the line before, so the row compares the count before and after:
   one setup gives "+1" whatever the count was. */
static int32_t setup_line(struct rig* r) {
  const uint32_t before = simport_lines_configured(r->sim, CH);
  const int32_t rc = vesk_setup_line(r->drv, CH);
  sprintf(r->out, "configured %+d", (int)(simport_lines_configured(r->sim, CH) - before));
  return rc;
}
/* The injected fault hits the first poll, which still returns VESK_OK. The second poll makes the
   forecourt ask for a new line setup, and the count of those requests is appended to the text
   status() left in out, hence the offset by strlen. If the first poll fails, the second is skipped
   and its code is the row's result. */
static int32_t link_fault_then_poll(struct rig* r) {
  uint16_t word = 0;
  int32_t rc;
  simport_inject(r->sim, CH, SIMPORT_LINK_DOWN, 1, 0);
  rc = status(r); /* the link reads down: 0xC0, nothing else written */
  /* Before the next exchange the forecourt has the line set up again, through vesk_setup_line. */
  if (rc == VESK_OK) rc = vesk_get_status_word(r->drv, CH, 0, &word);
  sprintf(r->out + strlen(r->out), ", setups %u", (unsigned)simport_setups_asked(r->sim, CH));
  return rc;
}

/* ---- The table. */

#define CANT_STOP_1251 "\xCD\xE5\xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE \xEE\xF1\xF2\xE0\xED\xEE\xE2\xE8\xF2\xFC \xD2\xD0\xCA"
/* The exchange and reply of a poll on an idle dispenser. The status word, the short status and the
   full status all expect this same text: they differ in what they take from the reply, not in what
   they send. */
#define IDLE_READ "ch03 < wait=50 max=255: 03 00 00 00 00 00 10 00 01 07 45"

/* One operation and what must follow from it. An empty string in message or sent is a real
   expectation, no error text or no exchange, whereas NULL in sent or out switches that check off. */
struct row {
  const char* name;
  int32_t (*run)(struct rig*);
  int32_t result;
  const char* message; /* the last error, UTF-8 */
  const char* sent;    /* the trace of the exchanges; NULL: not checked */
  const char* out;     /* what it gave back; NULL: nothing to check */
};

/* The order is part of the test. The link state, for example, reads 1, is set to 0, reads 0, and
   is back at 1 after the price's exchanges. A row put in between or moved can change what later
   rows see. */
static const struct row rows[] = {
    {"protocol name, UTF-8", protocol_name_utf8, VESK_OK, "", "", "v2.50#Протокол к VESK-01"},
    {"protocol name, Windows-1251", protocol_name_1251, VESK_OK, "", "",
     "v2.50#\xCF\xF0\xEE\xF2\xEE\xEA\xEE\xEB \xEA VESK-01"},
    {"protocol name, cut to 10 bytes", protocol_name_cut, VESK_E_BUFFER,
     "vesk_get_protocol_name: the buffer is too small: the text needs 34 bytes", "", "v2.50#П (33)"},
    {"protocol name, unknown encoding", protocol_name_bad_encoding, VESK_E_ARGUMENT,
     "vesk_get_protocol_name: encoding 1252 is neither VESK_TEXT_CP1251 nor VESK_TEXT_UTF8", "", NULL},
    {"attach", attach, VESK_OK, "", "ch03 > 30 | ch03 > 80", NULL},
    {"link state", link_state, VESK_OK, "", "", "1"},
    {"link state set", link_down, VESK_OK, "", "", NULL},
    {"link state as set", link_state, VESK_OK, "", "", "0"},
    {"price 45.60", price, VESK_OK, "", "ch03 > 30 | ch03 > D0 05 64 53 42 | ch03 > 20", NULL},
    {"link state after an exchange", link_state, VESK_OK, "", "", "1"},
    {"price 100.00", price_too_high, VESK_E_RANGE, "Range check error", "", NULL},
    {"price 12.345", price_fraction, VESK_E_RANGE, "Range check error", "", NULL},
    {"money preset 45.60", preset_money, VESK_OK, "", "ch03 > 50 02 03 44 55 66 07", NULL},
    {"volume preset 1000", preset_too_much, VESK_E_RANGE, "Range check error", "", NULL},
    {"volume preset 20.00", preset_volume, VESK_OK, "", "ch03 > 40 03 24 05 06 07", NULL},
    {"start on channel 0", start_channel_0, VESK_E_RANGE, "Range check error", "", NULL},
    {"start", start, VESK_OK, "", "ch03 > 10", NULL},
    {"stop", stop, VESK_OK, "", "ch03 > 20", NULL},
    {"start_ex", start_ex, VESK_OK, "", "ch03 > 10", NULL},
    {"stop_ex", stop_ex, VESK_OK, "", "ch03 > 20", NULL},
    {"reset after a stop", reset_after_stop, VESK_OK, "", "ch03 > 20 | ch03 > 30", NULL},
    {"reset of sub-channel 256", reset_sub_256, VESK_E_RANGE, "Range check error", "", NULL},
    {"query option", query_option, VESK_OK, "", "", "0"},
    {"capability 7", capability_7, VESK_OK, "", "", "known=1 value=100"},
    {"capability 9", capability_9, VESK_OK, "", "", "known=0 value=-5"},
    {"mode 1", mode_1, VESK_OK, "", "ch03 > 30 | ch03 > 60", NULL},
    {"mode 256", mode_256, VESK_E_RANGE, "Range check error", "", NULL},
    {"setting 5", other_setting, VESK_OK, "", "", NULL},
    {"restore mode", restore_mode, VESK_OK, "", "ch03 > 30 | ch03 > 60", NULL},
    {"clear mode", clear_mode, VESK_OK, "", "ch03 > 30 | ch03 > 70", NULL},
    {"status word", status_word, VESK_OK, "", IDLE_READ, "00C0"},
    {"auxiliary reading", aux_reading, VESK_OK, "", "", "0.745"},
    {"short status", short_status, VESK_OK, "", IDLE_READ, "C0 00 00 00"},
    {"status", status, VESK_OK, "", IDLE_READ, "C0 00 00 01 0.00 00, kept AA AA"},
    {"filling", filling, VESK_OK, "", "", "0.00 0.00"},
    {"null driver", null_driver, VESK_E_ARGUMENT, "vesk_start: driver is null", "", NULL},
    {"null volume", null_volume, VESK_E_ARGUMENT, "vesk_get_filling: volume is null", "", NULL},
    {"null record", null_record, VESK_E_ARGUMENT, "vesk_get_status: result is null", "", NULL},
    {"null port", null_port, VESK_E_ARGUMENT, "vesk_create: port is null", "", NULL},
    {"port without exchange", port_without_exchange, VESK_E_ARGUMENT, "vesk_create: port->exchange is null", "", NULL},
    {"release of null", release_null, VESK_E_ARGUMENT, "vesk_release: driver is null", "", NULL},
    {"line setup before attach", setup_unattached, VESK_E_ARGUMENT,
     "vesk_setup_line: channel 5 has no line setup: attach it first", "", NULL},
    {"line setup", setup_line, VESK_OK, "", "", "configured +1"},
    {"link fault", link_fault_then_poll, VESK_OK, "", NULL, "C0 AA AA 01 0.00 AA, kept AA AA, setups 1"},
};

/* The serial errors: each operation with a fault on the line, on the first exchange it applies to
 * or on a later one (after). */
struct faulty {
  /* A SIMPORT_ code. The traces show no reply as rc=2 and a line fault as rc=5; the C interface
     returns VESK_E_SERIAL for both. */
  int32_t fault;
  /* How many exchanges pass before the fault. With 1, the mode change gets its 30 through and
     fails on the 60, so the trace reads "ch03 > 30 | ch03 > 60 rc=2". */
  int32_t after;
  struct row row;
};

/* The message names the operation that failed, not the kind of fault, and the texts are partly
   English and partly Russian; they are compared exactly as the driver gives them. */
static const struct faulty serial_errors[] = {
    {SIMPORT_NO_REPLY, 0, {"start, no reply", start, VESK_E_SERIAL, "Can't Start", "ch03 > 10 rc=2", NULL}},
    {SIMPORT_LINE_FAULT,
     0,
     {"stop, line fault", stop, VESK_E_SERIAL, "Невозможно остановить ТРК", "ch03 > 20 rc=5", NULL}},
    {SIMPORT_NO_REPLY,
     0,
     {"status, no reply", status, VESK_E_SERIAL, "Can't GetSost", "ch03 < wait=50 max=255: -- rc=2",
      "C0 AA AA 01 0.00 AA, kept AA AA"}},
    {SIMPORT_NO_REPLY,
     0,
     {"volume preset, no reply", preset_volume, VESK_E_SERIAL, "Невозможно установить предел по литрам",
      "ch03 > 40 03 24 05 06 07 rc=2", NULL}},
    {SIMPORT_NO_REPLY,
     0,
     {"reset, no reply", reset, VESK_E_SERIAL, "Невозможно выполнить сброс ТРК", "ch03 > 30 rc=2", NULL}},
    {SIMPORT_NO_REPLY,
     1,
     {"mode byte, no reply", mode_1, VESK_E_SERIAL, "Невозможно выполнить настройку ТРК", "ch03 > 30 | ch03 > 60 rc=2",
      NULL}},
    {SIMPORT_NO_REPLY,
     1,
     {"counter request, no reply", counter, VESK_E_SERIAL, "Невозможно считать счетчик",
      "ch03 > 30 | ch03 > A0 rc=2 | ch03 > 30", "0.00 0.00"}},
};

/* Runs one operation and makes two to four checks on it: result and message in every case, trace
   and output where the row gives them. */
static void run_row(struct rig* r, const struct row* row) {
  char trace[1024];
  /* Holds the row's name and a label, the longest being ": message" with 9 characters, so a row's
     name may take up to 150 bytes. */
  char what[160];
  int32_t rc;
  /* Without this, an operation that writes no text would show the text of the row before it. */
  r->out[0] = '\0';
  rc = row->run(r);
  /* Taken for each row, even one that does not check it; otherwise its exchanges would turn up in
     the next row's trace. */
  simport_take_trace(r->sim, trace, sizeof trace);
  sprintf(what, "%s: result", row->name);
  check_code(what, rc, row->result);
  sprintf(what, "%s: message", row->name);
  /* Rows that succeed expect an empty message, so this also checks that a success clears the error
     an earlier row left. */
  check_text(what, last_error(VESK_TEXT_UTF8), row->message);
  if (row->sent != NULL) {
    sprintf(what, "%s: sent", row->name);
    check_text(what, trace, row->sent);
  }
  if (row->out != NULL) {
    sprintf(what, "%s: gave", row->name);
    check_text(what, r->out, row->out);
  }
}

/* The fault is armed just before its row and for one exchange, so the next row starts with a
   working line. The plain rows go first, because they expect their exchanges to go through. */
static void run_rows(struct rig* r) {
  size_t i;
  for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) run_row(r, &rows[i]);
  for (i = 0; i < sizeof serial_errors / sizeof serial_errors[0]; ++i) {
    simport_inject(r->sim, CH, serial_errors[i].fault, 1, serial_errors[i].after);
    run_row(r, &serial_errors[i].row);
  }
}

/* The operator's message of a serial error, byte for byte in Windows-1251, and its full length. */
static void serial_message_in_1251(struct rig* r) {
  /* Used twice: first to take the trace of the stop out of the way, then for the message. */
  char text[64];
  uint32_t length = 0;
  simport_inject(r->sim, CH, SIMPORT_LINE_FAULT, 1, 0);
  /* The result is left unchecked here because the table already has a stop with a line fault; this
     call is made for the error it leaves behind. */
  stop(r);
  simport_take_trace(r->sim, text, sizeof text);
  /* The encoding is chosen when the error is read, not when it occurs: the same error is read here
     in Windows-1251 and below in UTF-8. */
  check_code("1251 message: read", vesk_last_error(VESK_TEXT_CP1251, text, sizeof text, &length), VESK_OK);
  check_text("1251 message", text, CANT_STOP_1251);
  /* Lengths leave out the terminator. The text has 23 letters and 2 spaces: 25 bytes in
     Windows-1251, 48 in UTF-8, where each of these letters takes two. */
  check_code("1251 message: length", (int32_t)length, (int32_t)strlen(CANT_STOP_1251));
  /* A null buffer of size 0 asks for the length alone: the call reports VESK_E_BUFFER and still
     fills in the length. */
  check_code("1251 message: UTF-8 length", vesk_last_error(VESK_TEXT_UTF8, NULL, 0, &length), VESK_E_BUFFER);
  check_code("1251 message: UTF-8 length is", (int32_t)length, (int32_t)strlen("Невозможно остановить ТРК"));
}

/* Price, preset, start, polls to the end; the figures, the counter. */
static void fill(struct rig* r) {
  /* The averages start at 0, the counter outputs at -1, so that the second counter value, expected
     as 0.00, has to be written by the call. */
  vesk_dispenser_status st;
  double volume = 0, money = 0, avg_volume = 0, avg_money = 0, total = -1, second = -1;
  char text[64];
  int polls = 0;
  check_code("filling: price", vesk_set_price(r->drv, CH, 0, 0, 0, 0, 45.60), VESK_OK);
  check_code("filling: preset", vesk_preset_volume(r->drv, CH, 0, 0, 0, 20.00), VESK_OK);
  check_code("filling: start", vesk_start(r->drv, CH, 0, 0), VESK_OK);
  /* The limit keeps the test from hanging if the filling does not end; the check of the figures
     below then fails. Simulated time moves only in the advance call, so each poll needs one before
     it. */
  for (polls = 0; polls < 200; ++polls) {
    simport_advance(r->sim, 1000);
    memset(&st, 0, sizeof st);
    if (vesk_get_status(r->drv, CH, 0, 0, &st) != VESK_OK) break;
    /* Has to follow the poll, since it returns the figures the driver holds and reads nothing from
       the line itself. */
    vesk_get_filling(r->drv, CH, 0, &volume, &money);
    /* C0 is also the code of a dispenser that has not begun, so the code alone could end the loop
       right after the start. Requiring at least 0.01 means something was dispensed. */
    if (st.status_code == 0xC0 && volume >= 0.01) break;
  }
  sprintf(text, "%.2f %.2f", volume, money);
  /* The preset of 20.00 at a price of 45.60 comes to 912.00. */
  check_text("filling: figures at the end", text, "20.00 912.00");
  check_code("filling: averaged", vesk_get_averaged_filling(r->drv, CH, 0, &avg_volume, &avg_money), VESK_OK);
  sprintf(text, "%.2f %.2f", avg_volume, avg_money);
  /* Half of the figures just read: 20.00 becomes 10.00 and 912.00 becomes 456.00. */
  check_text("filling: averaged figures", text, "10.00 456.00");
  check_code("filling: counter", vesk_read_totalizer(r->drv, CH, 0, 0, &total, &second, 0, 0), VESK_OK);
  sprintf(text, "%.2f %.2f", total, second);
  /* The start value of 12345678.90 plus the 20.00 just dispensed. */
  check_text("filling: counter reading", text, "12345698.90 0.00");
  sprintf(text, "%d %d", (int)simport_last_filling(r->sim, CH), (int)simport_totalizer(r->sim, CH));
  /* The simulator counts in hundredths: 2000 for the filling, and 1234567890 + 2000 = 1234569890
     for the counter. */
  check_text("filling: the dispenser's own figures", text, "2000 1234569890");
  /* Reading the counter resets the dispenser, which clears the driver's figures. Anything that
     needs volume and money must take them before the counter is read. */
  vesk_get_filling(r->drv, CH, 0, &volume, &money);
  sprintf(text, "%.2f %.2f", volume, money);
  check_text("filling: figures after the counter's resets", text, "0.00 0.00");
  /* Drops the polls' trace so that it does not run into a later check. */
  simport_take_trace(r->sim, NULL, 0);
}

/* ---- The host's menu: a root with two entries; the driver's item goes under the second. */

struct item {
  char caption[128];
  char hint[128];
  int32_t help;
  int32_t shortcut;
  /* Room for four: the root uses two and the second entry receives the driver's item. */
  struct item* entries[4];
  int32_t count;
};
/* Two slots although one item is expected, so that an item created twice shows up as a count of 2. */
static struct item menu_root, menu_file, menu_dispensers, created[2];
static int32_t created_count;

static int32_t VESK_CALL get_count(void* user, void* item, int32_t* count) {
  (void)user;
  *count = ((struct item*)item)->count;
  return 0;
}
static int32_t VESK_CALL get_item(void* user, void* item, int32_t index, void** entry) {
  (void)user;
  *entry = ((struct item*)item)->entries[index];
  return 0;
}
static int32_t VESK_CALL get_caption(void* user, void* item, char* buffer, uint32_t size) {
  (void)user;
  strncpy(buffer, ((struct item*)item)->caption, size - 1);
  return 0;
}
/* Accepts only index -1, taken as "at the end", and appends the new item to its parent. Any other
   index, or a third item, returns 7, and a nonzero code is how a callback reports failure. */
static int32_t VESK_CALL create_item(void* user, void* parent, int32_t index, void** item) {
  struct item* p = (struct item*)parent;
  (void)user;
  if (created_count == 2 || index != -1) return 7;
  *item = &created[created_count++];
  p->entries[p->count++] = (struct item*)*item;
  return 0;
}
/* The text arrives in UTF-8, as the menu's encoding asks. The expected caption takes 61 bytes,
   well within the 128 of the field. */
static int32_t VESK_CALL set_caption(void* user, void* item, const char* text) {
  (void)user;
  strcpy(((struct item*)item)->caption, text);
  return 0;
}
static int32_t VESK_CALL set_hint(void* user, void* item, const char* text) {
  (void)user;
  strcpy(((struct item*)item)->hint, text);
  return 0;
}
static int32_t VESK_CALL set_help_context(void* user, void* item, int32_t context) {
  (void)user;
  ((struct item*)item)->help = context;
  return 0;
}
/* Kept in a wider field than the 16 bits passed in, so that -1 can stand for "not set". */
static int32_t VESK_CALL set_shortcut(void* user, void* item, uint16_t shortcut) {
  (void)user;
  ((struct item*)item)->shortcut = shortcut;
  return 0;
}

/* Builds the host's menu from static items, has the driver install its entry through the
   callbacks, and then checks the items themselves rather than any state inside the driver. */
static void menu(struct rig* r, int click) {
  vesk_menu m;
  char text[64];
  memset(&m, 0, sizeof m);
  m.encoding = VESK_TEXT_UTF8;
  m.get_count = get_count;
  m.get_item = get_item;
  m.get_caption = get_caption;
  m.create_item = create_item;
  m.set_caption = set_caption;
  m.set_hint = set_hint;
  m.set_help_context = set_help_context;
  m.set_shortcut = set_shortcut;
  strcpy(menu_file.caption, "Файл");
  strcpy(menu_dispensers.caption, "&ТРК");
  menu_root.entries[0] = &menu_file;
  menu_root.entries[1] = &menu_dispensers;
  menu_root.count = 2;
  /* The expected values are both 0, which static storage already holds; starting from -1 proves
     that the two callbacks were called. */
  created[0].help = created[0].shortcut = -1;

  check_code("menu: install", vesk_install_menu(r->drv, &menu_root, &m), VESK_OK);
  sprintf(text, "%d %d", (int)created_count, (int)menu_dispensers.count);
  check_text("menu: one item, under the entry", text, "1 1");
  check_text("menu: caption", created[0].caption, "Программирование параметров VESK-01");
  check_text("menu: hint", created[0].hint, "Программирование параметров VESK-01");
  sprintf(text, "%d %d", (int)created[0].help, (int)created[0].shortcut);
  check_text("menu: help context and shortcut", text, "0 0");
  /* The second call reports success but must not create anything, which the count in the next
     check confirms. */
  check_code("menu: installed once per load", vesk_install_menu(r->drv, &menu_root, &m), VESK_OK);
  check_code("menu: still one item", created_count, 1);
  /* The driver has to recognise its own item by the handle it got from create_item; a valid item
     of the host's is refused as a bad argument. */
  check_code("menu: click on another item", vesk_menu_click(&menu_file), VESK_E_ARGUMENT);
  check_text("menu: its message", last_error(VESK_TEXT_UTF8), "vesk_menu_click: item is not the driver's menu item");
  if (click) check_code("menu: click", vesk_menu_click(&created[0]), VESK_OK);
}

int main(int argc, char** argv) {
  struct rig r;
  vesk_port port;
  int32_t major = 0, minor = 0, patch = 0;
  char text[256];
  /* The click is on unless the first argument is exactly --no-click, so an unattended run on
     Windows needs that option. */
  const int click = !(argc > 1 && strcmp(argv[1], "--no-click") == 0);

  memset(&r, 0, sizeof r);
  /* The order matters: the port comes from the simulator and the driver is made on the port. The
     simulator then gets the driver, which it needs to have a line set up again after a link fault. */
  r.sim = simport_create(TOTALIZER_START);
  simport_port(r.sim, &port);
  check_code("create", vesk_create(&port, NULL, &r.drv), VESK_OK);
  simport_bind(r.sim, r.drv);
  /* The default mode, whatever an earlier program left in the mode file. */
  check_code("mode 2 first", vesk_set_setting(r.drv, CH, 1, 111, 2), VESK_OK);
  /* The first row expects an empty trace, so the exchanges of the mode change must not be left in
     it. */
  simport_take_trace(r.sim, NULL, 0);
  check_code("version", vesk_version(&major, &minor, &patch), VESK_OK);
  sprintf(text, "%d.%d.%d", (int)major, (int)minor, (int)patch);
  check_text("version is", text, "2.50.0");

  run_rows(&r);
  serial_message_in_1251(&r);
  fill(&r);
  menu(&r, click);

  /* The stored mode back to the default, for the next program that reads the mode file. */
  check_code("mode 2", vesk_set_setting(r.drv, CH, 1, 111, 2), VESK_OK);
  simport_take_trace(r.sim, NULL, 0);
  check_code("release", vesk_release(r.drv), VESK_OK);
  simport_take_trace(r.sim, text, sizeof text);
  /* The release sends 30 and then 70 on channels 1 and 3, the same pair that clear_mode sends on
     channel 3. */
  check_text("release: sent", text, "ch01 > 30 | ch01 > 70 | ch03 > 30 | ch03 > 70");
  check_text("release: message", last_error(VESK_TEXT_UTF8), "");
  /* The old pointer is still passed on purpose: a released handle must be refused with an error,
     both by a second release and by an operation. */
  check_code("release again", vesk_release(r.drv), VESK_E_ARGUMENT);
  check_code("a start after the release", vesk_start(r.drv, CH, 0, 0), VESK_E_ARGUMENT);
  check_text("a start after the release: message", last_error(VESK_TEXT_UTF8),
             "vesk_start: driver is not a live driver");
  simport_take_trace(r.sim, text, sizeof text);
  check_text("nothing sent after the release", text, "");
  /* Last, because the driver works through the simulator's port and the trace is still read after
     the release. */
  simport_destroy(r.sim);

  return summary("c host");
}
