/* An example host in C: one channel from attachment to the counter, then an error.
 *
 * The port below stands for the host's serial code: a toy dispenser that answers every
 * exchange at once and dispenses 2.50 l per poll. Replace exchange() with your line (send
 * send_len bytes; for a read, receive at most reply_max bytes into the same buffer and set
 * *reply_len) and link_state() with what your line knows. */
#include <stdio.h>
#include <string.h>

#include "vesk/veskc.h"

#define CH 3

/* ---- The toy dispenser: state, preset and volume in hundredths of a litre, the counter. */
struct toy {
  int unplugged;
  uint8_t state;
  int32_t preset, volume, counter;
  int counter_asked;
};

static void pack(int32_t value, uint8_t* out, int bytes) { /* packed decimal, most significant first */
  int i;
  for (i = bytes - 1; i >= 0; --i) {
    out[i] = (uint8_t)(value % 10 | (value / 10 % 10) << 4);
    value /= 100;
  }
}

static uint8_t reply_of(struct toy* t, uint8_t* r) {
  memset(r, 0, 13);
  r[0] = CH;
  if (t->counter_asked) { /* 8 bytes: the counter in bytes 3..7 */
    t->counter_asked = 0;
    r[1] = 0xA0;
    pack(t->counter, r + 3, 5);
    return 8;
  }
  if (t->state == 0x00) { /* idle: 11 bytes, the nozzle (1) in byte 8 */
    r[8] = 1;
    return 11;
  }
  if (t->state == 0x0E) { /* flowing to a volume preset */
    const int32_t step = t->preset - t->volume < 250 ? t->preset - t->volume : 250;
    t->volume += step;
    t->counter += step;
    if (t->volume >= t->preset) t->state = 0x0A; /* at the preset until a reset */
  }
  r[1] = t->state; /* 13 bytes: the preset, a spare group, the volume, the nozzle */
  pack(t->preset, r + 3, 3);
  pack(t->volume, r + 9, 3);
  r[12] = 1;
  return 13;
}

static int32_t VESK_CALL exchange(void* user, uint8_t ch, uint8_t* buffer, uint8_t send_len, uint8_t wait,
                                  uint8_t reply_max, uint8_t* reply_len) {
  struct toy* t = (struct toy*)user;
  (void)wait;
  if (t->unplugged) return 2; /* no answer: any non-zero result is a failure */
  if (ch == CH && send_len > 0) {
    int i;
    switch (buffer[0]) {
    case 0x10: /* start */
      t->state = 0x0E;
      t->volume = 0;
      break;
    case 0x30: /* reset */
      t->state = 0x00;
      t->counter_asked = 0;
      break;
    case 0xA0: /* counter request */
      t->counter_asked = 1;
      break;
    case 0x40: /* volume preset, 5 digits */
      for (t->preset = 0, i = 1; i < send_len; ++i) t->preset = t->preset * 10 + (buffer[i] >> 4);
      break;
    }
  }
  if (reply_max > 0) *reply_len = ch == CH ? reply_of(t, buffer) : 0; /* the bridge hands it to the driver */
  return 0;
}

static int32_t VESK_CALL link_state(void* user, uint8_t ch, uint8_t* state) {
  (void)ch;
  *state = ((struct toy*)user)->unplugged ? 0 : 1;
  return 0;
}

/* ---- The host. */

static int near(double a, double b) { return a - b < 0.005 && b - a < 0.005; }

static const char* message(void) {
  static char text[256];
  vesk_last_error(VESK_TEXT_UTF8, text, sizeof text, NULL);
  return text;
}

int main(void) {
  struct toy line;
  vesk_port port;
  vesk_driver* drv = NULL;
  vesk_dispenser_status st;
  double volume = 0, money = 0, total = 0, second = 0;
  int32_t result;
  int polls, rc = 0;

  memset(&line, 0, sizeof line);
  line.counter = 1234500; /* 12345.00 l */
  memset(&port, 0, sizeof port);
  port.user = &line;
  port.exchange = exchange;
  port.link_state = link_state;
  if (vesk_create(&port, NULL, &drv) != VESK_OK) {
    printf("create: %s\n", message());
    return 1;
  }

  if (vesk_attach_channel(drv, CH) != VESK_OK || vesk_set_price(drv, CH, 0, 0, 0, 0, 45.60) != VESK_OK ||
      vesk_preset_volume(drv, CH, 0, 0, 0, 20.00) != VESK_OK || vesk_start(drv, CH, 0, 0) != VESK_OK) {
    printf("error: %s\n", message());
    rc = 1;
  }
  for (polls = 0; rc == 0 && polls < 100; ++polls) {
    memset(&st, 0, sizeof st); /* a poll leaves the reserved bytes as they were */
    if (vesk_get_status(drv, CH, 0, 0, &st) != VESK_OK) {
      printf("poll: %s\n", message()); /* a failed poll: poll again */
      continue;
    }
    vesk_get_filling(drv, CH, 0, &volume, &money);
    /* 0xC0 once fuel has flowed: at the preset (the driver holds, then resets it) or idle. */
    if (st.status_code == 0xC0 && volume >= 0.01) break;
  }
  /* The counter read begins with a reset, which clears the figures: they were read before. */
  if (rc == 0 && vesk_read_totalizer(drv, CH, 0, 0, &total, &second, 0, 0) != VESK_OK) {
    printf("counter: %s\n", message());
    rc = 1;
  }
  printf("%.2f l, %.2f, counter %.2f l\n", volume, money, total);

  line.unplugged = 1;
  result = vesk_start(drv, CH, 0, 0); /* VESK_E_SERIAL, "Can't Start" */
  printf("start on an unplugged line: result %d, \"%s\"\n", (int)result, message());
  line.unplugged = 0;

  vesk_release(drv); /* resets channels 1 and 3 and sends them mode 0 */
  /* Exit 0 only with the figures the toy dispenser gave: 20 l at 45.60, the counter 20 l on. */
  if (!near(volume, 20.00) || !near(money, 912.00) || !near(total, 12365.00)) rc = 1;
  return rc;
}
