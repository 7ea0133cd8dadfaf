/* The VESK driver's C interface (VESKC.dll, libVESKC.so): plain functions that return result
 * codes, for hosts that cannot share the driver's C++ runtime (MSVC, Delphi, C#, Python ...).
 * The long form is docs/host-guide.md, "The C interface".
 *
 * Every function returns VESK_OK or an error code and records the outcome as this thread's
 * last error (vesk_last_error reads it and changes nothing). A function that fails on a bad
 * argument does nothing else. The operations take the table's arguments in its order; ones
 * named unused are ignored, as in the table. Texts are Windows-1251 or UTF-8, as asked.
 * Compiles as C89 and later, and as C++. */
#ifndef VESK_VESKC_H
#define VESK_VESKC_H

/* The same definition as vesk/Call.h: __stdcall on 32-bit Windows, for the functions and the
 * callbacks alike (WinDLL in ctypes, P/Invoke's default, Delphi's stdcall). */
#if defined(_WIN32) && !defined(_WIN64)
#define VESK_CALL __stdcall
#else
#define VESK_CALL
#endif

#if defined(_MSC_VER) && _MSC_VER < 1600
typedef unsigned __int8 uint8_t;
typedef unsigned __int16 uint16_t;
typedef __int32 int32_t;
typedef unsigned __int32 uint32_t;
#else
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define VESK_OK 0
#define VESK_E_SERIAL 1   /* an exchange failed (ESerialIO); the message names the operation */
#define VESK_E_RANGE 2    /* a channel, sub-channel or value out of range: nothing was sent; or a
                           * poll's reply without a usable trailer: after its exchange, the hold
                           * rule's reset and the record's other fields */
#define VESK_E_ABSTRACT 3 /* a table position without an operation (EAbstractError) */
#define VESK_E_FAILED 4   /* any other failure: a callback that failed, a file not written */
#define VESK_E_ARGUMENT 5 /* a handle that is no live driver, a null pointer, an unknown encoding, a
                           * release refused: nothing was done */
#define VESK_E_BUFFER 6   /* a text did not fit the buffer: cut, *length says what it needs */

/* Text encodings (their Windows code page numbers). */
#define VESK_TEXT_CP1251 1251
#define VESK_TEXT_UTF8 65001

/* A driver made by vesk_create. The handle is not an address: a handle that is no live driver
 * (released, or never made by vesk_create) makes every function answer VESK_E_ARGUMENT and do
 * nothing, however late it comes (a finalizer after the release, say). No handle is given out
 * twice in one load of the library: it names one of 1023 places and a generation there, 2^42 - 1
 * of them on a 64-bit build; on a 32-bit build, where a handle has 32 bits, a place serves
 * 4,194,303 drivers and is then retired, so that creates fail once some 4.29 billion drivers in
 * all have been made. */
typedef struct vesk_driver vesk_driver;

/* What a poll writes; the reserved bytes keep the caller's values. 32 bytes. */
typedef struct vesk_dispenser_status {
  uint8_t status_code;      /* 0: host status code */
  uint8_t trailer_code;     /* 1 */
  uint8_t reserved2[12];    /* 2-13 */
  uint8_t status_low_bits;  /* 14: status_code AND 7 */
  uint8_t full_status_flag; /* 15: 1 */
  float reported_limit;     /* 16-19: the preset the dispenser reports, litres */
  uint8_t extra_flag;       /* 20: 0 */
  uint8_t reserved21[11];   /* 21-31 */
} vesk_dispenser_status;

/* The condensed record, 16 bytes. */
typedef struct vesk_short_status {
  uint8_t status_code;      /* 0 */
  uint8_t trailer_code;     /* 1 */
  uint8_t reserved2[12];    /* 2-13 */
  uint8_t status_low_bits;  /* 14 */
  uint8_t full_status_flag; /* 15: 0 */
} vesk_short_status;

typedef char vesk_check_dispenser_status_size[sizeof(vesk_dispenser_status) == 32 ? 1 : -1];
typedef char vesk_check_short_status_size[sizeof(vesk_short_status) == 16 ? 1 : -1];

/* The host's port dispatcher. Each callback gets user first; 0 means it did its job, anything
 * else that it failed. Only exchange is required; a null one is skipped as the guide says. A
 * callback must return: one in a language with exceptions (Python, C#) catches every one and
 * answers non-zero, since what an escaping exception answers is undefined. Of the functions here
 * only vesk_setup_line may be called from a callback. */
typedef struct vesk_port {
  void* user;
  /* One exchange: send send_len bytes of buffer; for a read (reply_max > 0) place at most
   * reply_max reply bytes in buffer and set *reply_len. Returns the exchange's result: 0 good. */
  int32_t(VESK_CALL* exchange)(void* user, uint8_t ch, uint8_t* buffer, uint8_t send_len, uint8_t wait,
                               uint8_t reply_max, uint8_t* reply_len);
  /* The line's state after an exchange: 1 is up. Null: always 1. */
  int32_t(VESK_CALL* link_state)(void* user, uint8_t ch, uint8_t* state);
  /* The result of an exchange whose link_state or reply_state failed; never 0. Null: the failing
   * callback's own return value. */
  int32_t(VESK_CALL* error_code)(void* user, uint8_t ch, int32_t* code);
  /* The driver's verdict on a reply: 1 accepted, 3 refused. Null: ignored. */
  int32_t(VESK_CALL* reply_state)(void* user, uint8_t ch, uint8_t state);
  /* Set the line up (67, 0x01001E00 for every channel). Null: nothing to do. */
  int32_t(VESK_CALL* configure_line)(void* user, uint8_t ch, int32_t kind, int32_t params);
} vesk_port;

/* The host's menu, its items named by pointers of the host's own (null: no item); texts in
 * encoding. get_count, get_item, get_caption and create_item are required, the setters may be
 * null. */
typedef struct vesk_menu {
  void* user;
  int32_t encoding;
  int32_t(VESK_CALL* get_count)(void* user, void* item, int32_t* count);
  int32_t(VESK_CALL* get_item)(void* user, void* item, int32_t index, void** entry);
  /* Copy the caption, NUL-terminated, into buffer (size bytes, cut when longer). */
  int32_t(VESK_CALL* get_caption)(void* user, void* item, char* buffer, uint32_t size);
  /* A new item under parent (index -1: append); *item null for none. */
  int32_t(VESK_CALL* create_item)(void* user, void* parent, int32_t index, void** item);
  int32_t(VESK_CALL* set_caption)(void* user, void* item, const char* text);
  int32_t(VESK_CALL* set_hint)(void* user, void* item, const char* text);
  int32_t(VESK_CALL* set_help_context)(void* user, void* item, int32_t context);
  int32_t(VESK_CALL* set_shortcut)(void* user, void* item, uint16_t shortcut);
} vesk_menu;

/* A new driver over a copy of *port (user must stay valid until vesk_release returns).
 * app_window: the host's main window (an HWND) or null. */
int32_t VESK_CALL vesk_create(const vesk_port* port, void* app_window, vesk_driver** driver);
/* Refuses new calls on the driver at once, waits for the calls of other threads in progress on
 * it, sends mode 0 to channels 1 and 3, then frees it: no callback of it runs after this returns.
 * Refused (VESK_E_ARGUMENT, the driver lives on) on a thread that is inside one of the driver's
 * own callbacks, or in the programming dialog that programs it: release it once that call has
 * returned. */
int32_t VESK_CALL vesk_release(vesk_driver* driver);
int32_t VESK_CALL vesk_version(int32_t* major, int32_t* minor, int32_t* patch);
/* This thread's last outcome as text ("" after a success), NUL-terminated in buffer; length
 * (may be null) gets its full length in bytes. Changes nothing. Size 0 (buffer may be null then)
 * asks for the length alone: VESK_E_BUFFER, or VESK_OK for the empty text. */
int32_t VESK_CALL vesk_last_error(int32_t encoding, char* buffer, uint32_t size, uint32_t* length);
/* Calls the line setup that the driver installed for ch (VESK_E_ARGUMENT before one). */
int32_t VESK_CALL vesk_setup_line(vesk_driver* driver, uint8_t ch);
/* The operator chose the driver's menu item: opens the programming dialog (modal). */
int32_t VESK_CALL vesk_menu_click(void* item);

/* The operations, each with its table position. Where the table raises, these return the code
 * (VESK_E_SERIAL with the operation's message, VESK_E_RANGE as above). Positions 0, 8, 12, 17 and
 * 28 do nothing and are not offered. */

/* 1: the protocol name, as vesk_last_error returns texts. */
int32_t VESK_CALL vesk_get_protocol_name(vesk_driver* driver, int32_t encoding, char* buffer, uint32_t size,
                                         uint32_t* length);
/* 2, 3: the link state, as the port last reported it or as set here. */
int32_t VESK_CALL vesk_set_link_state(vesk_driver* driver, uint8_t ch, uint8_t state);
int32_t VESK_CALL vesk_get_link_state(vesk_driver* driver, uint8_t ch, uint8_t* state);
/* 4: stop (20), 90 ms. */
int32_t VESK_CALL vesk_stop(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused);
/* 5: *answer 0. */
int32_t VESK_CALL vesk_query_option(vesk_driver* driver, int32_t unused, int32_t* answer);
/* 6: the running volume and its money. */
int32_t VESK_CALL vesk_get_filling(vesk_driver* driver, int32_t ch, int32_t unused, double* volume, double* money);
/* 7: reset, counter request, read, reset; *second 0. */
int32_t VESK_CALL vesk_read_totalizer(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused, double* total,
                                      double* second, int32_t unused6, int32_t unused7);
/* 9: the averaged volume moved halfway to the running one, and its money. */
int32_t VESK_CALL vesk_get_averaged_filling(vesk_driver* driver, int32_t ch, int32_t unused, double* volume,
                                            double* money);
/* 10: a poll; status code in the low byte, trailer code in the high byte. */
int32_t VESK_CALL vesk_get_status_word(vesk_driver* driver, uint8_t ch, uint8_t sub, uint16_t* word);
/* 11: reset, price (0 to 99.99, whole hundredths), stop; 340 ms at least. */
int32_t VESK_CALL vesk_set_price(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused3, int32_t unused4,
                                 int32_t unused5, double price);
/* 13, 14: volume preset (0 to 999.99), money preset (0 to 9999.99); 100 ms. */
int32_t VESK_CALL vesk_preset_volume(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused3, int32_t unused4,
                                     double volume);
int32_t VESK_CALL vesk_preset_money(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused3, int32_t unused4,
                                    double money);
/* 15: start (10). */
int32_t VESK_CALL vesk_start(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused);
/* 16: line setup, then (unless started) reset and the stored mode. */
int32_t VESK_CALL vesk_attach_channel(vesk_driver* driver, uint8_t ch);
/* 18: code 111 sends and stores the operating mode value; other codes do nothing. */
int32_t VESK_CALL vesk_set_setting(vesk_driver* driver, int32_t ch, int32_t unused, int32_t code, int32_t value);
/* 19: as vesk_start(ch, sub, arg3). */
int32_t VESK_CALL vesk_start_ex(vesk_driver* driver, int32_t ch, int32_t sub, int32_t arg3, int32_t unused);
/* 20: *known 0 for an unknown kind, *value then untouched. */
int32_t VESK_CALL vesk_get_capability(vesk_driver* driver, int32_t kind, int32_t* value, int32_t* known);
/* 21: a poll, the condensed record. */
int32_t VESK_CALL vesk_get_short_status(vesk_driver* driver, uint8_t ch, uint8_t sub, uint8_t arg3,
                                        vesk_short_status* result);
/* 22: as vesk_stop(ch, sub, arg4 & 0xFF). */
int32_t VESK_CALL vesk_stop_ex(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused, int32_t arg4);
/* 23: [stop,] reset (30), 100 ms. */
int32_t VESK_CALL vesk_reset(vesk_driver* driver, int32_t ch, int32_t sub, int32_t unused, uint8_t stop_first);
/* 24: adds the programming item under the entry captioned "&" and Cyrillic TRK (Windows-1251
 * 26 D2 D0 CA), once per library load. */
int32_t VESK_CALL vesk_install_menu(vesk_driver* driver, void* root, const vesk_menu* menu);
/* 25, 26: resend the stored mode / send mode 0; never fail but for a null driver. */
int32_t VESK_CALL vesk_restore_mode(vesk_driver* driver, int32_t ch, int32_t unused);
int32_t VESK_CALL vesk_clear_mode(vesk_driver* driver, int32_t ch, int32_t unused);
/* 27: a poll (one read, perhaps a reset by the hold rule). */
int32_t VESK_CALL vesk_get_status(vesk_driver* driver, uint8_t ch, uint8_t sub, int32_t unused,
                                  vesk_dispenser_status* result);
/* 29: the last auxiliary reading, -1.0 until one arrives. */
int32_t VESK_CALL vesk_get_aux_reading(vesk_driver* driver, uint8_t ch, int32_t unused2, int32_t unused3,
                                       double* reading);

#ifdef __cplusplus
}
#endif

#endif /* VESK_VESKC_H */
