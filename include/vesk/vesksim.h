/* The dispenser simulator's C interface (VESKSim.dll, libVESKSim.so): a simulated forecourt of
 * up to 32 dispensers behind the C interface's port callbacks, so that a host on any runtime can
 * run the driver without a serial line. The long form is docs/host-guide.md, "The simulator's C
 * interface".
 *
 *   vesk_sim* sim;  vesk_port port;  vesk_driver* drv;
 *   vesk_sim_create(NULL, &sim);               32 dispensers, a clock that moves when told
 *   vesk_sim_port(sim, &port);                 the callbacks, user = the simulator
 *   vesk_create(&port, NULL, &drv);            the driver on it (veskc.h)
 *   ... vesk_start(drv, 3, 0, 0); vesk_sim_advance(sim, 1000); vesk_get_status(...) ...
 *   vesk_sim_view(sim, 3, &view);              the dispenser's own figures
 *   vesk_release(drv);  vesk_sim_release(sim); the driver first: its release sends through the port
 *
 * As in veskc.h, every function returns VESK_OK or an error code and records the outcome as this
 * thread's last error, which vesk_sim_last_error reads (the simulator's own, apart from the
 * driver's vesk_last_error). A function that fails does nothing else. Every function may be
 * called from any thread. Figures are whole numbers: volumes in hundredths of a litre, money and
 * prices in cents (hundredths of the currency unit). Compiles as C89 and later, and as C++. */
#ifndef VESK_VESKSIM_H
#define VESK_VESKSIM_H

#include "veskc.h" /* VESK_CALL, the result codes, the encodings, vesk_port */

#if defined(_MSC_VER) && _MSC_VER < 1600
typedef __int64 int64_t;
typedef unsigned __int64 uint64_t;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes are veskc.h's: VESK_OK; VESK_E_RANGE for a channel, count, time or probability
 * out of range; VESK_E_ARGUMENT for a null handle or pointer, an unknown kind, clock, version or
 * encoding, a fault text that does not read, a handle that is no live simulator, a release
 * refused; VESK_E_FAILED for a trace file that cannot be opened or is no regular file;
 * VESK_E_BUFFER for a text cut to the caller's buffer. */

#define VESK_SIM_CHANNELS 32

/* The clock the dispensers fill by. */
#define VESK_SIM_CLOCK_MANUAL 0 /* moves only by vesk_sim_advance: no real time passes */
#define VESK_SIM_CLOCK_SCALED 1 /* real time since creation, times the config's speed */

/* What a dispenser is doing (the view's phase). */
#define VESK_SIM_PHASE_IDLE 0       /* state 00 */
#define VESK_SIM_PHASE_AUTHORISED 1 /* 02: started, fuel flows nozzle_delay_ms later */
#define VESK_SIM_PHASE_FILLING 2    /* 0C / 0E / 0F: fuel flowing */
#define VESK_SIM_PHASE_STOPPED 3    /* 08 / 0A / 0B: a stop ended the flow, a start resumes it */
#define VESK_SIM_PHASE_REACHED 4    /* the same bytes at the preset, until a reset */

/* What a preset limits. */
#define VESK_SIM_PRESET_NONE 0
#define VESK_SIM_PRESET_VOLUME 1 /* hundredths of a litre */
#define VESK_SIM_PRESET_MONEY 2  /* cents */

/* The faults a channel's line can show: each rolled per exchange with a probability, or
 * injected for the next few exchanges it applies to. */
#define VESK_SIM_FAULT_ALL (-1)          /* vesk_sim_set_fault: every kind */
#define VESK_SIM_FAULT_NO_REPLY 0        /* any exchange: nothing reaches the dispenser; answer 2 */
#define VESK_SIM_FAULT_THROW 1           /* any exchange: the line raises; the port answers 5 */
#define VESK_SIM_FAULT_SHORT 2           /* a read: the reply cut to 1..9 bytes */
#define VESK_SIM_FAULT_GARBAGE 3         /* a read: 1..30 random bytes instead of the reply */
#define VESK_SIM_FAULT_LINK_DOWN 4       /* any exchange: it works, the link reads down after it */
#define VESK_SIM_FAULT_NON_DECIMAL 5     /* a status read with figures: a volume digit above 9 */
#define VESK_SIM_FAULT_STUCK_AT_PRESET 6 /* a reset at the preset is ignored */
#define VESK_SIM_FAULT_KINDS 7

/* What the port's exchange callback answers (0: a good exchange). */
#define VESK_SIM_RC_NO_LINE 1     /* a channel outside 1..32 */
#define VESK_SIM_RC_NO_REPLY 2    /* the dispenser did not answer (or there is none on the channel) */
#define VESK_SIM_RC_REJECTED 3    /* the reply was refused */
#define VESK_SIM_RC_BAD_COMMAND 4 /* the dispenser refused a malformed command */
#define VESK_SIM_RC_LINE_FAULT 5  /* the line raised (the THROW fault) */

/* A simulated forecourt, made by vesk_sim_create. As a vesk_driver, the handle is not an address:
 * a handle that is no live simulator (released, or never made by vesk_sim_create) makes every
 * function answer VESK_E_ARGUMENT and do nothing, however late it comes; no handle is given out
 * twice. At most 1023 simulators live at once. */
typedef struct vesk_sim vesk_sim;

/* One dispenser's settings. 40 bytes. */
typedef struct vesk_sim_dispenser_settings {
  double flow_litres_per_minute; /* 0: 40.0 */
  int64_t nozzle_delay_ms;       /* 8: 1500, from the start command until fuel flows */
  int64_t totalizer_start;       /* 16: 0, the counter at creation, hundredths of a litre */
  int64_t unlimited_hundredths;  /* 24: 99999, where a filling without a preset stops */
  int32_t aux_thousandths;       /* 32: 745, the idle replies' auxiliary reading; -1 for none */
  uint8_t nozzle;                /* 36: 1, the trailer byte of every status reply */
  uint8_t reserved[3];           /* 37-39: 0 */
} vesk_sim_dispenser_settings;

/* What vesk_sim_create makes; vesk_sim_config_init fills in the defaults. 1304 bytes. */
#define VESK_SIM_CONFIG_VERSION 1
typedef struct vesk_sim_config {
  uint32_t version;   /* 0: VESK_SIM_CONFIG_VERSION */
  int32_t dispensers; /* 4: 32; channels 1..dispensers have one, the others never answer */
  int32_t clock;      /* 8: VESK_SIM_CLOCK_MANUAL or VESK_SIM_CLOCK_SCALED */
  int32_t reserved;   /* 12: 0 */
  double speed;       /* 16: 1.0, simulated time per real time of a scaled clock; > 0 */
  vesk_sim_dispenser_settings dispenser[VESK_SIM_CHANNELS]; /* 24: channel ch in [ch - 1] */
} vesk_sim_config;

/* One filling's figures. 40 bytes. */
typedef struct vesk_sim_filling {
  int64_t volume;         /* 0: hundredths of a litre */
  int64_t money;          /* 8: cents: volume x price, rounded half up */
  int64_t price;          /* 16: cents per litre, fixed when the filling was authorised */
  int64_t preset;         /* 24: hundredths of a litre or cents, as preset_kind says */
  int32_t preset_kind;    /* 32: VESK_SIM_PRESET_* */
  int32_t reached_preset; /* 36: 1 when it ended at its preset */
} vesk_sim_filling;

/* A dispenser as it is now, the truth a host's figures are checked against. 144 bytes. */
typedef struct vesk_sim_dispenser_view {
  vesk_sim_filling current;    /* 0: the filling under way (all 0 when idle) */
  vesk_sim_filling last_ended; /* 40: the last filling that a reset ended */
  int64_t next_preset;         /* 80: the preset the next start will use */
  int64_t price;               /* 88: cents per litre, as last received */
  int64_t totalizer;           /* 96: hundredths of a litre */
  int32_t phase;               /* 104: VESK_SIM_PHASE_* */
  int32_t next_preset_kind;    /* 108: VESK_SIM_PRESET_* */
  int32_t mode;                /* 112: the last operating mode received (0, 1, 2), -1 before any */
  uint32_t start_commands;     /* 116 */
  uint32_t stop_commands;      /* 120 */
  uint32_t reset_commands;     /* 124 */
  uint32_t resets_at_preset;   /* 128: resets that arrived at the preset, obeyed or ignored */
  uint32_t ignored_resets;     /* 132: of those, ignored by the STUCK_AT_PRESET fault */
  uint32_t completed_fillings; /* 136: fillings that reached their preset and were then reset */
  uint32_t refused_commands;   /* 140: malformed commands */
} vesk_sim_dispenser_view;

/* What one channel's line has seen. 64 bytes. */
typedef struct vesk_sim_line_stats {
  uint32_t exchanges;        /* 0 */
  uint32_t commands;         /* 4: exchanges that sent bytes */
  uint32_t reads;            /* 8 */
  uint32_t replies_accepted; /* 12: reply_state 1 */
  uint32_t replies_rejected; /* 16: reply_state 3 */
  uint32_t line_configured;  /* 20: configure_line with 67 and 0x01001E00 */
  uint32_t bad_line_config;  /* 24: configure_line with anything else */
  uint32_t line_setups;      /* 28: line setups the line asked for after its link went down */
  uint32_t faults_shown[8];  /* 32: per fault kind; [7] is 0 */
} vesk_sim_line_stats;

typedef char vesk_sim_check_settings_size[sizeof(vesk_sim_dispenser_settings) == 40 ? 1 : -1];
typedef char vesk_sim_check_config_size[sizeof(vesk_sim_config) == 1304 ? 1 : -1];
typedef char vesk_sim_check_filling_size[sizeof(vesk_sim_filling) == 40 ? 1 : -1];
typedef char vesk_sim_check_view_size[sizeof(vesk_sim_dispenser_view) == 144 ? 1 : -1];
typedef char vesk_sim_check_stats_size[sizeof(vesk_sim_line_stats) == 64 ? 1 : -1];

/* Called when a channel's line went down (the LINK_DOWN fault), before its next exchange: the
 * host runs the driver's line setup, vesk_setup_line(driver, ch). Called on the thread of that
 * exchange, from inside the port's exchange callback; its answer is ignored. */
typedef int32_t(VESK_CALL* vesk_sim_line_setup_proc)(void* user, uint8_t ch);

int32_t VESK_CALL vesk_sim_version(int32_t* major, int32_t* minor, int32_t* patch);
/* This thread's last outcome of a vesk_sim_* function, as vesk_last_error hands out texts. */
int32_t VESK_CALL vesk_sim_last_error(int32_t encoding, char* buffer, uint32_t size, uint32_t* length);

/* The defaults: 32 dispensers as above, a manual clock, speed 1.0. version must be
 * VESK_SIM_CONFIG_VERSION. */
int32_t VESK_CALL vesk_sim_config_init(vesk_sim_config* config, uint32_t version);
/* A new forecourt; config may be null for the defaults. Every clock starts at 0. */
int32_t VESK_CALL vesk_sim_create(const vesk_sim_config* config, vesk_sim** sim);
/* Refuses new calls on the forecourt at once, waits for the calls of other threads in progress
 * on it (its port's callbacks included), then frees it and closes its trace. Refused
 * (VESK_E_ARGUMENT, the forecourt lives on) on a thread inside one of its port's callbacks, as in
 * the line setup. Release every driver on its port first: a port whose forecourt is gone answers
 * every exchange as a channel without a dispenser does (no reply). */
int32_t VESK_CALL vesk_sim_release(vesk_sim* sim);

/* The port callbacks of the forecourt, user set to its handle, for vesk_create. All five are
 * given. */
int32_t VESK_CALL vesk_sim_port(vesk_sim* sim, vesk_port* port);
/* Who sets a line up again after its link went down (null: nobody; the line then stays unset). */
int32_t VESK_CALL vesk_sim_set_line_setup(vesk_sim* sim, vesk_sim_line_setup_proc setup, void* user);

/* Moves a manual clock on by ms >= 0 (VESK_E_ARGUMENT on a scaled clock); fuel flows by it. The
 * clock holds 10^13 ms (some 317 years, every figure of a filling exact up to it): a step past
 * that is refused with VESK_E_RANGE and the clock stays. A scaled clock stops there. */
int32_t VESK_CALL vesk_sim_advance(vesk_sim* sim, int64_t ms);
/* The simulated time, milliseconds since creation, at most 10^13. */
int32_t VESK_CALL vesk_sim_now(vesk_sim* sim, int64_t* ms);

/* A dispenser's settings from now on (ch 0: every dispenser); what has flowed stays and the
 * counter keeps its reading (totalizer_start counts only at creation). */
int32_t VESK_CALL vesk_sim_configure(vesk_sim* sim, int32_t ch, const vesk_sim_dispenser_settings* settings);
int32_t VESK_CALL vesk_sim_get_settings(vesk_sim* sim, int32_t ch, vesk_sim_dispenser_settings* settings);
/* The dispenser of ch (1..dispensers) brought up to the clock's time. */
int32_t VESK_CALL vesk_sim_view(vesk_sim* sim, int32_t ch, vesk_sim_dispenser_view* view);
/* What the line of ch (1..32) has seen. */
int32_t VESK_CALL vesk_sim_stats(vesk_sim* sim, int32_t ch, vesk_sim_line_stats* stats);

/* Faults rolled on every exchange they apply to, each channel on a random stream of its own that
 * starts again from seed (and the channel number): the same seed, the same faults. ch 0: every
 * channel. vesk_sim_set_fault sets one kind (or VESK_SIM_FAULT_ALL) to probability 0..1 and
 * keeps the others; vesk_sim_set_faults sets them all from a text: "0.05" (every kind),
 * "noreply:0.05,garbage:1%" (the kinds named: noreply, throw, short, garbage, link,
 * nondecimal, stuck; the others 0) or "off". */
int32_t VESK_CALL vesk_sim_set_fault(vesk_sim* sim, int32_t ch, int32_t kind, double probability, uint64_t seed);
int32_t VESK_CALL vesk_sim_set_faults(vesk_sim* sim, int32_t ch, const char* text, uint64_t seed);
/* Of the exchanges of ch (1..32) that kind applies to, the first after pass as usual and the
 * next count show it, whatever its probability; count 0 cancels. */
int32_t VESK_CALL vesk_sim_inject(vesk_sim* sim, int32_t ch, int32_t kind, int32_t count, int32_t after);

/* Writes every exchange on the port from now on to the file at path (created or emptied; "-" is
 * standard error), one line each in the trace format, with the simulated time; a file being
 * written is closed first. Null stops. The path is as the C library's fopen takes it (on Windows
 * in the ANSI code page). A regular file only: a FIFO, a pipe, a socket or a device is refused
 * at once with VESK_E_FAILED, the message saying which, and the open never waits. */
int32_t VESK_CALL vesk_sim_record(vesk_sim* sim, const char* path);

#ifdef __cplusplus
}
#endif

#endif /* VESK_VESKSIM_H */
