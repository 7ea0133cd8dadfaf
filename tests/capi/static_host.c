/* A Windows host in plain C linked statically (-static): its C runtime and libgcc are its own,
 * none shared with the library, so an exception that reached it would end the process. Range
 * errors, serial errors and a failing callback all come back as result codes with their texts.
 * Its port is its own, in C: a line that can be taken down and a link state that can fail. Its
 * handle, once released, is refused.
 * Prints a line per failed check and ends with "static host: N passed, M failed". */
#include <string.h>

#include "tests/capi/support/Checks.h"
#include "vesk/veskc.h"

#define CH 3

struct line {
  int down;       /* the dispenser does not answer */
  int link_fails; /* the link state cannot be read */
};

static int32_t VESK_CALL exchange(void* user, uint8_t ch, uint8_t* buffer, uint8_t send_len, uint8_t wait,
                                  uint8_t reply_max, uint8_t* reply_len) {
  /* An idle dispenser's status: state 0, auxiliary reading 0.745, nozzle 1. */
  static const uint8_t idle[11] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0x07, 0x45};
  const struct line* l = (const struct line*)user;
  (void)ch, (void)send_len, (void)wait;
  if (l->down) return 2;
  if (reply_max >= sizeof idle) {
    memcpy(buffer, idle, sizeof idle);
    *reply_len = sizeof idle;
  }
  return 0;
}

static int32_t VESK_CALL link_state(void* user, uint8_t ch, uint8_t* state) {
  (void)ch;
  if (((const struct line*)user)->link_fails) return 9;
  *state = 1;
  return 0;
}

static int32_t VESK_CALL error_code(void* user, uint8_t ch, int32_t* code) {
  (void)user, (void)ch;
  *code = 7;
  return 0;
}

int main(void) {
  struct line l = {0, 0};
  vesk_port port;
  vesk_driver* drv = NULL;
  vesk_dispenser_status st;
  char text[64];
  uint32_t length = 0;

  memset(&port, 0, sizeof port);
  port.user = &l;
  port.exchange = exchange;
  port.link_state = link_state;
  port.error_code = error_code;
  check_code("create", vesk_create(&port, NULL, &drv), VESK_OK);

  check_code("range: volume preset 1000", vesk_preset_volume(drv, CH, 0, 0, 0, 1000.0), VESK_E_RANGE);
  check_text("range: message", last_error(VESK_TEXT_UTF8), "Range check error");
  check_code("range: channel 33", vesk_start(drv, 33, 0, 0), VESK_E_RANGE);

  memset(&st, 0, sizeof st);
  check_code("poll", vesk_get_status(drv, CH, 0, 0, &st), VESK_OK);
  check_code("poll: idle", st.status_code, 0xC0);

  l.down = 1;
  check_code("serial: start", vesk_start(drv, CH, 0, 0), VESK_E_SERIAL);
  check_text("serial: start's message", last_error(VESK_TEXT_UTF8), "Can't Start");
  check_code("serial: stop", vesk_stop(drv, CH, 0, 0), VESK_E_SERIAL);
  check_text("serial: stop's message, UTF-8", last_error(VESK_TEXT_UTF8), "Невозможно остановить ТРК");
  check_code("serial: stop's message, Windows-1251", vesk_last_error(VESK_TEXT_CP1251, text, sizeof text, &length),
             VESK_OK);
  check_text("serial: its bytes", text,
             "\xCD\xE5\xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE \xEE\xF1\xF2\xE0\xED\xEE\xE2\xE8\xF2\xFC \xD2\xD0\xCA");
  check_code("serial: poll", vesk_get_status(drv, CH, 0, 0, &st), VESK_E_SERIAL);
  check_text("serial: poll's message", last_error(VESK_TEXT_UTF8), "Can't GetSost");
  l.down = 0;

  /* The link state cannot be read: the bridge raises inside the library, the driver asks for
   * the error code (7), and the reset fails with its message. */
  l.link_fails = 1;
  check_code("failing callback: reset", vesk_reset(drv, CH, 0, 0, 0), VESK_E_SERIAL);
  check_text("failing callback: message", last_error(VESK_TEXT_UTF8), "Невозможно выполнить сброс ТРК");
  l.link_fails = 0;

  check_code("bad argument", vesk_get_status(drv, CH, 0, 0, NULL), VESK_E_ARGUMENT);
  check_text("bad argument: message", last_error(VESK_TEXT_UTF8), "vesk_get_status: result is null");

  check_code("release", vesk_release(drv), VESK_OK);
  check_code("release again", vesk_release(drv), VESK_E_ARGUMENT);
  check_text("release again: message", last_error(VESK_TEXT_UTF8), "vesk_release: driver is not a live driver");
  check_code("a poll after the release", vesk_get_status(drv, CH, 0, 0, &st), VESK_E_ARGUMENT);
  return summary("static host");
}
