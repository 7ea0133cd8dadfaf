#!/usr/bin/env python3
"""A host in Python over the C interface, through ctypes alone, with its port dispatcher written
in Python: a dispenser of its own answers each exchange. It drives a filling from start to end
(attach, price, preset, start, polls to the end, the counter, the release) and checks the
failures: an exchange that fails, one whose Python callback raised, and handles used after their
release (a second release, a call, a release from inside a callback, a late __del__).

    ctypes_host.py LIBRARY      (libVESKC.so, or VESKC.dll)

Prints a line per failed check and ends with "python host: N passed, M failed"."""

import ctypes
import os
import sys
import tempfile

VESK_OK, VESK_E_SERIAL, VESK_E_RANGE, VESK_E_ARGUMENT = 0, 1, 2, 5
VESK_TEXT_UTF8 = 65001
CH = 3
TOTALIZER_START = 1234567890  # hundredths of a litre

# __stdcall on 32-bit Windows, the platform's default elsewhere: as VESK_CALL in vesk/veskc.h.
CALLBACK = ctypes.WINFUNCTYPE if os.name == "nt" and ctypes.sizeof(ctypes.c_void_p) == 4 else ctypes.CFUNCTYPE
u8, i32, u32, p_u8 = ctypes.c_uint8, ctypes.c_int32, ctypes.c_uint32, ctypes.POINTER(ctypes.c_uint8)

EXCHANGE = CALLBACK(i32, ctypes.c_void_p, u8, p_u8, u8, u8, u8, p_u8)
LINK_STATE = CALLBACK(i32, ctypes.c_void_p, u8, p_u8)
ERROR_CODE = CALLBACK(i32, ctypes.c_void_p, u8, ctypes.POINTER(i32))
REPLY_STATE = CALLBACK(i32, ctypes.c_void_p, u8, u8)
CONFIGURE_LINE = CALLBACK(i32, ctypes.c_void_p, u8, i32, i32)


class Port(ctypes.Structure):
    _fields_ = [("user", ctypes.c_void_p), ("exchange", EXCHANGE), ("link_state", LINK_STATE),
                ("error_code", ERROR_CODE), ("reply_state", REPLY_STATE), ("configure_line", CONFIGURE_LINE)]


class DispenserStatus(ctypes.Structure):
    _fields_ = [("status_code", u8), ("trailer_code", u8), ("reserved2", u8 * 12), ("status_low_bits", u8),
                ("full_status_flag", u8), ("reported_limit", ctypes.c_float), ("extra_flag", u8),
                ("reserved21", u8 * 11)]


def packed(value, digits):
    """value as packed decimal, two digits a byte, most significant first."""
    text = "%0*d" % (digits, value)
    return bytes(int(text[i]) << 4 | int(text[i + 1]) for i in range(0, digits, 2))


class Dispenser:
    """Enough of a dispenser for a filling: 2.50 l more at each poll while it flows."""

    def __init__(self, address):
        self.address, self.state, self.volume, self.preset = address, 0x00, 0, 0
        self.price, self.totalizer, self.counter_asked = 0, TOTALIZER_START, False
        self.commands = []

    def command(self, data):
        self.commands.append(data.hex(" ").upper())
        code = data[0]
        if code == 0x30:  # reset: the filling ends
            self.state, self.volume, self.counter_asked = 0x00, 0, False
        elif code == 0x40:  # volume preset: digit << 4 | position, positions 3..7
            self.preset = int("".join(str(b >> 4) for b in data[1:]))
        elif code == 0xD0:  # price: least significant digit first
            self.price = int("".join(str(b >> 4) for b in reversed(data[1:])))
        elif code == 0x10:
            self.state, self.volume = 0x0E, 0
        elif code == 0xA0:
            self.counter_asked = True

    def reply(self):
        if self.counter_asked:
            self.counter_asked = False
            return bytes([self.address, 0xA0, 0]) + packed(self.totalizer, 10)
        if self.state == 0x00:  # idle: 11 bytes, no auxiliary reading
            return bytes([self.address, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0])
        if self.state == 0x0E:
            step = min(250, self.preset - self.volume)
            self.volume += step
            self.totalizer += step
            if self.volume >= self.preset:
                self.state = 0x0A  # at the preset, until a reset
        return bytes([self.address, self.state, 0]) + packed(self.preset, 6) + packed(0, 6) + \
            packed(self.volume, 6) + bytes([1])


class PythonPort:
    """The host's dispatcher. No exception may leave a callback: ctypes would print it and hand
    the library an undefined answer. Each callback catches everything and answers 1 instead."""

    def __init__(self):
        self.dispensers, self.unplugged, self.broken, self.raised = {}, False, False, []
        self.inside_exchange = None  # run inside the next exchange, once
        # Only the exchange is required; the link state, for one, could be left out (always up).
        self.callbacks = Port(exchange=EXCHANGE(self.guarded(self.exchange)),
                              link_state=LINK_STATE(self.guarded(self.link_state)))

    def guarded(self, function):
        def call(*args):
            try:
                return function(*args)
            except Exception as e:  # noqa: BLE001 - every failure becomes a code
                self.raised.append(repr(e))
                return 1
        return call

    def exchange(self, user, ch, buffer, send_len, wait, reply_max, reply_len):
        if self.inside_exchange:
            run, self.inside_exchange = self.inside_exchange, None
            run()
        if self.broken:
            raise IOError("port closed")
        if self.unplugged:
            return 2
        dispenser = self.dispensers.setdefault(ch, Dispenser(ch))
        if send_len:
            dispenser.command(bytes(buffer[:send_len]))
        if reply_max:
            reply = dispenser.reply()[:reply_max]
            ctypes.memmove(buffer, reply, len(reply))
            reply_len[0] = len(reply)
        return 0

    def link_state(self, user, ch, state):
        state[0] = 1
        return 0


class Host:
    def __init__(self, library):
        self.lib = ctypes.CDLL(library) if CALLBACK is ctypes.CFUNCTYPE else ctypes.WinDLL(library)
        d, c = ctypes.c_void_p, ctypes.c_double
        pd, pi = ctypes.POINTER(c), ctypes.POINTER(i32)
        for name, args in {
            "vesk_create": [ctypes.POINTER(Port), d, ctypes.POINTER(d)], "vesk_release": [d],
            "vesk_last_error": [i32, ctypes.c_char_p, u32, ctypes.POINTER(u32)],
            "vesk_attach_channel": [d, u8], "vesk_set_price": [d, i32, i32, i32, i32, i32, c],
            "vesk_preset_volume": [d, i32, i32, i32, i32, c], "vesk_start": [d, i32, i32, i32],
            "vesk_stop": [d, i32, i32, i32], "vesk_get_filling": [d, i32, i32, pd, pd],
            "vesk_get_status": [d, u8, u8, i32, ctypes.POINTER(DispenserStatus)],
            "vesk_read_totalizer": [d, i32, i32, i32, pd, pd, i32, i32],
        }.items():
            getattr(self.lib, name).argtypes = args
            getattr(self.lib, name).restype = i32
        self.passed = self.failed = 0

    def check(self, what, got, expected):
        if got == expected:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL %s: got %r, expected %r" % (what, got, expected))

    def last_error(self):
        text = ctypes.create_string_buffer(256)
        self.check("vesk_last_error", self.lib.vesk_last_error(VESK_TEXT_UTF8, text, len(text), None), VESK_OK)
        return text.value.decode("utf-8")

    def call(self, what, result, expected, message=""):
        self.check(what, result, expected)
        self.check(what + ": message", self.last_error(), message)

    def run(self):
        port = PythonPort()
        drv = ctypes.c_void_p()
        self.call("create", self.lib.vesk_create(ctypes.byref(port.callbacks), None, ctypes.byref(drv)), VESK_OK)
        lib = self.lib
        self.call("attach", lib.vesk_attach_channel(drv, CH), VESK_OK)
        self.call("price", lib.vesk_set_price(drv, CH, 0, 0, 0, 0, 45.60), VESK_OK)
        self.call("price 100", lib.vesk_set_price(drv, CH, 0, 0, 0, 0, 100.0), VESK_E_RANGE, "Range check error")
        self.call("preset", lib.vesk_preset_volume(drv, CH, 0, 0, 0, 20.00), VESK_OK)
        self.call("start", lib.vesk_start(drv, CH, 0, 0), VESK_OK)
        volume, money = ctypes.c_double(), ctypes.c_double()
        for _ in range(50):
            status = DispenserStatus()
            self.call("poll", lib.vesk_get_status(drv, CH, 0, 0, ctypes.byref(status)), VESK_OK)
            lib.vesk_get_filling(drv, CH, 0, ctypes.byref(volume), ctypes.byref(money))
            if status.status_code == 0xC0 and volume.value >= 0.01:
                break
        self.check("figures at the end", (round(volume.value, 2), round(money.value, 2)), (20.0, 912.0))
        total, second = ctypes.c_double(), ctypes.c_double()
        self.call("counter", lib.vesk_read_totalizer(drv, CH, 0, 0, ctypes.byref(total), ctypes.byref(second), 0, 0),
                  VESK_OK)
        self.check("counter reading", round(total.value, 2), 12345698.90)
        self.check("commands the dispenser got", port.dispensers[CH].commands,
                   ["30", "80", "30", "D0 05 64 53 42", "20", "40 03 24 05 06 07", "10", "30", "A0", "30"])

        port.unplugged = True
        self.call("start, unplugged", lib.vesk_start(drv, CH, 0, 0), VESK_E_SERIAL, "Can't Start")
        self.call("stop, unplugged", lib.vesk_stop(drv, CH, 0, 0), VESK_E_SERIAL, "Невозможно остановить ТРК")
        port.unplugged, port.broken = False, True
        self.call("stop, the callback raised", lib.vesk_stop(drv, CH, 0, 0), VESK_E_SERIAL,
                  "Невозможно остановить ТРК")
        self.check("what it raised", port.raised, ["OSError('port closed')"])
        port.broken = False

        self.call("release", lib.vesk_release(drv), VESK_OK)
        self.check("release: mode 0 to channel 3", port.dispensers[CH].commands[-2:], ["30", "70"])
        self.dead_handles(port, drv)
        print("python host: %d passed, %d failed" % (self.passed, self.failed))
        return 0 if self.failed == 0 else 1

    def dead_handles(self, port, released):
        """A released handle answers VESK_E_ARGUMENT and sends nothing, whoever uses it."""
        lib, sent = self.lib, len(port.dispensers[CH].commands)
        dead = "driver is not a live driver"
        self.call("release again", lib.vesk_release(released), VESK_E_ARGUMENT, "vesk_release: " + dead)
        self.call("start after the release", lib.vesk_start(released, CH, 0, 0), VESK_E_ARGUMENT, "vesk_start: " + dead)
        self.check("nothing sent on a dead handle", len(port.dispensers[CH].commands), sent)

        drv = ctypes.c_void_p()
        self.call("create another", lib.vesk_create(ctypes.byref(port.callbacks), None, ctypes.byref(drv)), VESK_OK)
        answers = []
        port.inside_exchange = lambda: answers.append(lib.vesk_release(drv))
        self.call("a poll whose exchange releases its driver",
                  lib.vesk_get_status(drv, CH, 0, 0, ctypes.byref(DispenserStatus())), VESK_OK)
        self.check("the release from inside the exchange", answers, [VESK_E_ARGUMENT])

        # An owner whose finalizer releases the driver, finalized after the driver was released.
        class Owner:
            def __init__(self, handle):
                self.handle = handle

            def __del__(self):
                answers.append(lib.vesk_release(self.handle))

        owner = Owner(drv)
        self.call("release before the owner goes", lib.vesk_release(drv), VESK_OK)
        del owner
        self.check("the owner's late release", answers, [VESK_E_ARGUMENT, VESK_E_ARGUMENT])


if __name__ == "__main__":
    # The mode file in a directory of the run's own: off Windows the library reads WINDIR.
    os.environ["WINDIR"] = tempfile.mkdtemp(prefix="vesk-ctypes-")
    sys.exit(Host(sys.argv[1]).run())
