"""The driver: :class:`Driver` over the C interface (VESKC), on a :class:`~vesk.Simulator` or on
the host's own line (a :class:`Dispatcher`)."""

from __future__ import annotations

import ctypes
import threading
import warnings
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Callable, Optional, Tuple, Union

from . import _native
from ._owned import Owned, register, unregister
from .errors import ArgumentError, CallbackWarning, RangeError, check

if TYPE_CHECKING:
    from .simulator import Simulator, _Forecourt

#: The setting code of the operating mode (:meth:`Driver.set_setting`): 0 dispenser keys
#: disabled, 1 enabled, 2 reset locked.
MODE_SETTING = 111


@dataclass(frozen=True)
class Filling:
    """The running (or averaged) volume in litres and its money."""

    volume: float
    money: float


@dataclass(frozen=True)
class Totalizer:
    """The counter in litres; the second value is always 0."""

    total: float
    second: float


@dataclass(frozen=True)
class DispenserStatus:
    """What a poll reports (the 32-byte record's fields)."""

    status_code: int
    trailer_code: int
    status_low_bits: int
    full_status_flag: int
    reported_limit: float
    extra_flag: int


@dataclass(frozen=True)
class ShortStatus:
    """The condensed poll record."""

    status_code: int
    trailer_code: int
    status_low_bits: int
    full_status_flag: int


class ExchangeFailed(Exception):
    """Raised by a :meth:`Dispatcher.exchange` whose exchange failed: ``code`` is its result
    (2: no answer, say), which the driver then turns into its own :class:`~vesk.SerialError`."""

    def __init__(self, code: int = 2, message: str = "") -> None:
        super().__init__(message or f"exchange failed ({code})")
        self.code = code if code != 0 else 1


class Dispatcher:
    """The host's own serial line, as the driver's port. Override :meth:`exchange`, and any of
    the others the line needs: a method left as it is is not offered to the driver, which then
    does what the C interface does without that callback (shown in each method's text).

    The methods are called on the thread that called the driver, while the driver holds the
    channel's lock. One that raises counts as a failed callback (the driver then fails its
    operation, see the host guide, "Python"); the exception is the ``__cause__`` of the
    driver's error. They must not call the driver but :meth:`Driver.setup_line`; its
    :meth:`Driver.close` there is refused. A :class:`Dispatcher` object may serve several drivers.
    """

    def exchange(self, ch: int, data: bytes, wait: int, reply_max: int) -> Optional[bytes]:
        """One exchange with dispenser ``ch``: send ``data`` (a command, 1 to 7 bytes, or none
        for a read); for a read (``reply_max`` > 0) return the reply, at most ``reply_max`` bytes,
        or ``None``/``b""`` when nothing came back. Raise :class:`ExchangeFailed` for a failed
        exchange."""
        raise NotImplementedError

    def link_state(self, ch: int) -> int:
        """1 while the line works. Not overridden: always 1."""
        raise NotImplementedError

    def error_code(self, ch: int) -> int:
        """The result of the exchange whose ``link_state`` or ``reply_state`` failed (not 0).
        Not overridden: the failing callback's own answer."""
        raise NotImplementedError

    def reply_state(self, ch: int, state: int) -> None:
        """The driver's verdict on a read's reply: 1 accepted, 3 refused. Not overridden: ignored."""
        raise NotImplementedError

    def configure_line(self, ch: int, kind: int, params: int) -> None:
        """Set the line up (always 67 and 0x01001E00). Not overridden: nothing to set up."""
        raise NotImplementedError


# What a callback answers when it raised: the C interface's count for a callback that raised.
_RAISED = -1


class _Calls(threading.local):
    """A driver's calls on this thread: how many are running (a callback calling the driver
    again nests them), and the first exception a callback raised during the innermost."""

    depth = 0
    exception: Optional[BaseException] = None


def _byte(value: int) -> int:
    """A uint8_t argument; one that the type cannot carry is out of range as the driver says."""
    if not 0 <= value <= 0xFF:
        raise RangeError("Range check error", _native.VESK_E_RANGE)
    return value


def _int32(value: int) -> int:
    if not -(2**31) <= value < 2**31:
        raise RangeError("Range check error", _native.VESK_E_RANGE)
    return value


def _callbacks(dispatcher: Dispatcher, calls: _Calls) -> Tuple[_native.Port, Tuple[Any, ...]]:
    """The port of a Dispatcher's overridden methods, and the callback objects to keep."""

    def offered(name: str) -> bool:
        return getattr(type(dispatcher), name) is not getattr(Dispatcher, name)

    def guarded(run: Callable[..., int]) -> Callable[..., int]:
        def callback(*args: Any) -> int:
            try:
                return run(*args)
            except BaseException as e:  # nothing may leave a callback: ctypes leaves its answer undefined
                if calls.exception is None:
                    calls.exception = e
                return _RAISED

        return callback

    def exchange(user: Any, ch: int, buffer: Any, send_len: int, wait: int, reply_max: int, reply_len: Any) -> int:
        try:
            reply = dispatcher.exchange(ch, ctypes.string_at(buffer, send_len), wait, reply_max)
        except ExchangeFailed as e:
            return e.code
        if reply_max == 0:
            return 0
        if reply is not None and not isinstance(reply, (bytes, bytearray, memoryview)):
            raise TypeError(f"exchange returned {type(reply).__name__}, not bytes or None")
        data = bytes(reply or b"")[:reply_max]
        ctypes.memmove(buffer, data, len(data))
        reply_len[0] = len(data)
        return 0

    def link_state(user: Any, ch: int, state: Any) -> int:
        state[0] = int(dispatcher.link_state(ch))
        return 0

    def error_code(user: Any, ch: int, code: Any) -> int:
        code[0] = int(dispatcher.error_code(ch))
        return 0

    def reply_state(user: Any, ch: int, state: int) -> int:
        dispatcher.reply_state(ch, state)
        return 0

    def configure_line(user: Any, ch: int, kind: int, params: int) -> int:
        dispatcher.configure_line(ch, kind, params)
        return 0

    optional: Tuple[Tuple[str, Any, Callable[..., int]], ...] = (
        ("link_state", _native.LINK_STATE, link_state),
        ("error_code", _native.ERROR_CODE, error_code),
        ("reply_state", _native.REPLY_STATE, reply_state),
        ("configure_line", _native.CONFIGURE_LINE, configure_line),
    )
    made = {"exchange": _native.EXCHANGE(guarded(exchange))}
    for name, kind, run in optional:
        if offered(name):
            made[name] = kind(guarded(run))
    port = _native.Port(**made)
    return port, tuple(made.values())


Port = Union["Simulator", Dispatcher]


class Driver(Owned):
    """A driver on a port: a :class:`~vesk.Simulator` or the host's own :class:`Dispatcher`.

    Use it as a context manager (``with Driver(sim) as drv:``) or call :meth:`close`; a driver
    that is collected unclosed, or still open when the interpreter exits, is closed then. Closing
    sends mode 0 to channels 1 and 3 through the port, as the driver's release always does
    (200 ms). Channels are 1..32; failures raise :class:`~vesk.VeskError` subclasses. Calls on
    different channels may come from different threads at once (the library releases the GIL
    while it works).
    """

    _what = "driver"

    def __init__(self, port: Port, app_window: Optional[int] = None) -> None:
        super().__init__()
        self._calls = _Calls()
        self._keep: Tuple[Any, ...] = ()
        self._forecourt: Optional["_Forecourt"] = None
        self._libs = _native.libraries()
        from .simulator import Simulator  # the simulator's module needs nothing of this one

        forecourt = None
        if isinstance(port, Simulator):
            forecourt = port._forecourt
            if forecourt is None:
                raise ArgumentError("the simulator is closed", _native.VESK_E_ARGUMENT)
            c_port = forecourt.join()  # the forecourt now waits for this driver's release
        elif isinstance(port, Dispatcher):
            c_port, callbacks = _callbacks(port, self._calls)
            self._keep = (port, c_port, callbacks)
        else:
            raise TypeError(f"a Driver needs a Simulator or a Dispatcher, not {type(port).__name__}")
        handle = ctypes.c_void_p()
        try:
            self._call(self._libs.c.vesk_create, ctypes.byref(c_port), app_window, ctypes.byref(handle))
        except BaseException:
            if forecourt is not None:
                forecourt.leave()
            raise
        self._handle = handle.value
        if forecourt is not None and handle.value is not None:
            self._forecourt = forecourt
            forecourt.attach(handle.value, self)  # this driver sets its lines up from now on
        register(self)

    # ---- Life: close() releases the driver, which sends mode 0 to channels 1 and 3.

    def close(self) -> None:
        """Releases the driver once (later calls do nothing): its closing commands go through the
        port, then the port's callbacks are let go. From inside one of the driver's own callbacks
        the library refuses the release (:class:`~vesk.ArgumentError`) and the driver stays as it
        was: close it after that call has returned."""
        if self._handle is None:
            return  # closed, or half made
        inside = self._calls.depth > 0  # a callback of this driver's, on this thread
        with self._lock:
            handle = self._handle
            if handle is None:
                return
            if not inside:
                self._handle = None  # a call that starts now is refused
        code, raised = self._invoke(self._libs.c.vesk_release, handle)
        if code != _native.VESK_OK:
            if not inside:
                self._handle = handle  # not released: everything stays
            self._report(code, raised)
        self._handle = None
        unregister(self)
        if not inside:
            self._keep = ()  # the callbacks may go: the driver calls none after its release
        forecourt, self._forecourt = self._forecourt, None
        if forecourt is not None:
            forecourt.detach(handle)
        self._report(code, raised)

    def _invoke(self, function: Callable[..., int], *args: Any) -> Tuple[int, Optional[BaseException]]:
        """Calls a function of the library; its result, and what a callback raised meanwhile."""
        calls = self._calls
        outer, calls.exception = calls.exception, None
        calls.depth += 1
        try:
            code: int = function(*args)
        finally:
            calls.depth -= 1
            raised, calls.exception = calls.exception, outer
        return code, raised

    def _report(self, code: int, raised: Optional[BaseException]) -> None:
        if raised is not None and not isinstance(raised, Exception):
            raise raised  # KeyboardInterrupt, SystemExit: the host's own, passed on as they are
        if code != _native.VESK_OK:
            check(code, self._libs.c.vesk_last_error, raised)
        elif raised is not None:
            warnings.warn(CallbackWarning(f"a port callback raised {raised!r}; the driver carried on"), stacklevel=4)

    def _call(self, function: Callable[..., int], *args: Any) -> None:
        self._report(*self._invoke(function, *args))

    def _op(self, name: str, *args: Any) -> None:
        self._call(getattr(self._libs.c, name), self._live(), *args)

    # ---- The operations (the table's, by name; the arguments it ignores are left out).

    @property
    def protocol_name(self) -> str:
        size = ctypes.c_uint32(0)
        buffer = ctypes.create_string_buffer(256)
        self._op("vesk_get_protocol_name", _native.VESK_TEXT_UTF8, buffer, len(buffer), ctypes.byref(size))
        return buffer.value.decode("utf-8")

    def set_link_state(self, ch: int, state: int) -> None:
        self._op("vesk_set_link_state", _byte(ch), _byte(state))

    def get_link_state(self, ch: int) -> int:
        state = ctypes.c_uint8()
        self._op("vesk_get_link_state", _byte(ch), ctypes.byref(state))
        return state.value

    def stop(self, ch: int, sub: int = 0) -> None:
        """Stop (20); 90 ms."""
        self._op("vesk_stop", _int32(ch), _int32(sub), 0)

    def stop_ex(self, ch: int, sub: int = 0, arg4: int = 0) -> None:
        self._op("vesk_stop_ex", _int32(ch), _int32(sub), 0, _int32(arg4))

    def query_option(self) -> bool:
        answer = ctypes.c_int32()
        self._op("vesk_query_option", 0, ctypes.byref(answer))
        return bool(answer.value)

    def get_filling(self, ch: int) -> Filling:
        """The running volume (litres) and its money."""
        volume, money = ctypes.c_double(), ctypes.c_double()
        self._op("vesk_get_filling", _int32(ch), 0, ctypes.byref(volume), ctypes.byref(money))
        return Filling(volume.value, money.value)

    def get_averaged_filling(self, ch: int) -> Filling:
        """The averaged volume, moved halfway to the running one, and its money."""
        volume, money = ctypes.c_double(), ctypes.c_double()
        self._op("vesk_get_averaged_filling", _int32(ch), 0, ctypes.byref(volume), ctypes.byref(money))
        return Filling(volume.value, money.value)

    def read_totalizer(self, ch: int, sub: int = 0) -> Totalizer:
        """Reset, counter request, read, reset."""
        total, second = ctypes.c_double(), ctypes.c_double()
        self._op("vesk_read_totalizer", _int32(ch), _int32(sub), 0, ctypes.byref(total), ctypes.byref(second), 0, 0)
        return Totalizer(total.value, second.value)

    def get_status_word(self, ch: int, sub: int = 0) -> int:
        """A poll: the status code in the low byte, the trailer code in the high byte."""
        word = ctypes.c_uint16()
        self._op("vesk_get_status_word", _byte(ch), _byte(sub), ctypes.byref(word))
        return word.value

    def set_price(self, ch: int, price: float, sub: int = 0) -> None:
        """Reset, price (0 to 99.99 in whole hundredths), stop; 340 ms at least."""
        self._op("vesk_set_price", _int32(ch), _int32(sub), 0, 0, 0, float(price))

    def preset_volume(self, ch: int, volume: float, sub: int = 0) -> None:
        """A volume preset, 0 to 999.99 litres; 100 ms."""
        self._op("vesk_preset_volume", _int32(ch), _int32(sub), 0, 0, float(volume))

    def preset_money(self, ch: int, money: float, sub: int = 0) -> None:
        """A money preset, 0 to 9999.99; 100 ms."""
        self._op("vesk_preset_money", _int32(ch), _int32(sub), 0, 0, float(money))

    def start(self, ch: int, sub: int = 0) -> None:
        self._op("vesk_start", _int32(ch), _int32(sub), 0)

    def start_ex(self, ch: int, sub: int = 0, arg3: int = 0) -> None:
        self._op("vesk_start_ex", _int32(ch), _int32(sub), _int32(arg3), 0)

    def attach_channel(self, ch: int) -> None:
        """Line setup, then (unless started) reset and the stored mode."""
        self._op("vesk_attach_channel", _byte(ch))

    def set_setting(self, ch: int, code: int, value: int) -> None:
        """Code :data:`MODE_SETTING` (111) sends and stores the operating mode; others do nothing."""
        self._op("vesk_set_setting", _int32(ch), 0, _int32(code), _int32(value))

    def get_capability(self, kind: int) -> Optional[int]:
        """The capability's value, None for a kind the driver does not know."""
        value, known = ctypes.c_int32(), ctypes.c_int32()
        self._op("vesk_get_capability", _int32(kind), ctypes.byref(value), ctypes.byref(known))
        return value.value if known.value else None

    def get_short_status(self, ch: int, sub: int = 0, arg3: int = 0) -> ShortStatus:
        record = _native.CShortStatus()
        self._op("vesk_get_short_status", _byte(ch), _byte(sub), _byte(arg3), ctypes.byref(record))
        return ShortStatus(record.status_code, record.trailer_code, record.status_low_bits, record.full_status_flag)

    def reset(self, ch: int, sub: int = 0, stop_first: bool = False) -> None:
        """[Stop,] reset (30); 100 ms."""
        self._op("vesk_reset", _int32(ch), _int32(sub), 0, 1 if stop_first else 0)

    def restore_mode(self, ch: int) -> None:
        self._op("vesk_restore_mode", _int32(ch), 0)

    def clear_mode(self, ch: int) -> None:
        self._op("vesk_clear_mode", _int32(ch), 0)

    def get_status(self, ch: int, sub: int = 0) -> DispenserStatus:
        """A poll (one read; perhaps a reset by the hold rule)."""
        record = _native.CDispenserStatus()
        self._op("vesk_get_status", _byte(ch), _byte(sub), 0, ctypes.byref(record))
        return DispenserStatus(
            record.status_code,
            record.trailer_code,
            record.status_low_bits,
            record.full_status_flag,
            record.reported_limit,
            record.extra_flag,
        )

    def get_aux_reading(self, ch: int) -> float:
        """The last auxiliary reading, -1.0 until one arrives."""
        reading = ctypes.c_double()
        self._op("vesk_get_aux_reading", _byte(ch), 0, 0, ctypes.byref(reading))
        return reading.value

    def setup_line(self, ch: int) -> None:
        """Runs the line setup the driver installed for ``ch`` (attach it first)."""
        self._op("vesk_setup_line", _byte(ch))


def version() -> Tuple[int, int, int]:
    """The driver library's version."""
    numbers = [ctypes.c_int32() for _ in range(3)]
    libs = _native.libraries()
    check(libs.c.vesk_version(*map(ctypes.byref, numbers)), libs.c.vesk_last_error)
    major, minor, patch = (n.value for n in numbers)
    return major, minor, patch
