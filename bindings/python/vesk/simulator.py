"""The dispenser simulator over its C interface (VESKSim): :class:`Simulator`, a forecourt of up
to 32 simulated dispensers that a :class:`~vesk.Driver` runs on instead of a serial line.

Figures of the simulator are whole numbers, as the dispensers count: volumes in hundredths of a
litre, money and prices in cents.
"""

from __future__ import annotations

import ctypes
import enum
import os
import threading
import warnings
import weakref
from dataclasses import dataclass, field, fields
from typing import TYPE_CHECKING, Any, Callable, Dict, List, Mapping, Optional, Tuple, Union

from . import _native
from ._owned import Owned, register, unregister
from .errors import ArgumentError, RangeError, check

if TYPE_CHECKING:
    from .driver import Driver


class Fault(enum.IntEnum):
    """The faults a line can show (host guide, section 11)."""

    NO_REPLY = 0  #: nothing reaches the dispenser; the exchange answers 2
    THROW = 1  #: the line raises; the exchange answers 5
    SHORT = 2  #: a read's reply cut to 1..9 bytes
    GARBAGE = 3  #: 1..30 random bytes instead of the reply
    LINK_DOWN = 4  #: the exchange works, the link reads down after it
    NON_DECIMAL = 5  #: a digit above 9 in the volume group
    STUCK_AT_PRESET = 6  #: a reset at the preset is ignored


class Phase(enum.IntEnum):
    IDLE = 0
    AUTHORISED = 1  #: started; fuel flows after the nozzle delay
    FILLING = 2
    STOPPED = 3  #: a stop ended the flow, a start resumes it
    REACHED = 4  #: at the preset, until a reset


class PresetKind(enum.IntEnum):
    NONE = 0
    VOLUME = 1  #: hundredths of a litre
    MONEY = 2  #: cents


@dataclass
class DispenserSettings:
    """One dispenser's settings; a field left None keeps the simulator's default (40 l/min,
    1500 ms nozzle delay, counter 0, 999.99 l without a preset, auxiliary reading 0.745,
    nozzle 1)."""

    flow_litres_per_minute: Optional[float] = None
    nozzle_delay_ms: Optional[int] = None
    totalizer_start: Optional[int] = None  #: hundredths of a litre, at creation only
    unlimited_hundredths: Optional[int] = None
    aux_thousandths: Optional[int] = None  #: -1 for none
    nozzle: Optional[int] = None

    def _into(self, record: _native.CDispenserSettings) -> None:
        for f in fields(self):
            value = getattr(self, f.name)
            if value is None:
                continue
            # ctypes would cut a number its field cannot carry; the library checks the rest.
            bits = {"nozzle": 8, "aux_thousandths": 32}.get(f.name, 64)
            low, high = (0, 2**bits - 1) if f.name == "nozzle" else (-(2 ** (bits - 1)), 2 ** (bits - 1) - 1)
            if f.name != "flow_litres_per_minute" and not low <= value <= high:
                raise RangeError(f"{f.name} {value} is outside {low}..{high}", _native.VESK_E_RANGE)
            setattr(record, f.name, value)

    @classmethod
    def _of(cls, record: _native.CDispenserSettings) -> "DispenserSettings":
        return cls(**{f.name: getattr(record, f.name) for f in fields(cls)})


@dataclass(frozen=True)
class DispenserFilling:
    """One filling as the dispenser counted it."""

    volume: int  #: hundredths of a litre
    money: int  #: cents
    price: int  #: cents per litre
    preset: int  #: hundredths of a litre or cents, as preset_kind says
    preset_kind: PresetKind
    reached_preset: bool

    @classmethod
    def _of(cls, f: _native.CFilling) -> "DispenserFilling":
        return cls(f.volume, f.money, f.price, f.preset, PresetKind(f.preset_kind), bool(f.reached_preset))


@dataclass(frozen=True)
class DispenserView:
    """A dispenser as it is now: the truth a host's figures are checked against."""

    phase: Phase
    current: DispenserFilling  #: the filling under way
    last_ended: DispenserFilling  #: the last filling that a reset ended
    next_preset: int
    next_preset_kind: PresetKind
    price: int  #: cents per litre, as last received
    totalizer: int  #: hundredths of a litre
    mode: int  #: the last operating mode received, -1 before any
    start_commands: int
    stop_commands: int
    reset_commands: int
    resets_at_preset: int
    ignored_resets: int
    completed_fillings: int
    refused_commands: int


@dataclass(frozen=True)
class LineStats:
    """What one channel's line has seen."""

    exchanges: int
    commands: int
    reads: int
    replies_accepted: int
    replies_rejected: int
    line_configured: int
    bad_line_config: int
    line_setups: int
    faults_shown: Dict[Fault, int] = field(default_factory=dict)


SettingsArgument = Union[DispenserSettings, Mapping[int, DispenserSettings], None]


class _Forecourt:
    """The native forecourt, shared by the simulator and the drivers on its port: freed once all
    of them have let it go, in whatever order they go (the collector finalizes a cycle in any
    order, and a driver's release sends its closing commands through the port). It holds
    neither the simulator nor the drivers, so it is never part of their cycles, and it has no
    finaliser of its own: the last one out frees it."""

    def __init__(self, libs: _native.Libraries, handle: int) -> None:
        self._libs = libs
        self._lock = threading.Lock()
        self._handle: Optional[int] = handle
        self._users = 1  # the simulator
        # The drivers on the port, oldest first: their native handles (the line setups'
        # target) and weak references, for the simulator's close().
        self._drivers: List[Tuple[int, "weakref.ref[Driver]"]] = []

    def join(self) -> _native.Port:
        """The port, for a driver about to be made; the forecourt stays until it leaves."""
        with self._lock:
            if self._handle is None:
                raise ArgumentError("the simulator is closed", _native.VESK_E_ARGUMENT)
            port = _native.Port()
            self._check(self._libs.sim.vesk_sim_port(self._handle, ctypes.byref(port)))
            self._users += 1
            return port

    def attach(self, handle: int, driver: "Driver") -> None:
        """The driver made on the port: it sets the lines up from now on."""
        with self._lock:
            self._drivers.append((handle, weakref.ref(driver)))
            self._point_line_setups()

    def detach(self, handle: int) -> None:
        """A driver on the port has been released."""
        with self._lock:
            self._drivers = [d for d in self._drivers if d[0] != handle]
            try:
                self._point_line_setups()
            finally:
                self._leave()

    def leave(self) -> None:
        with self._lock:
            self._leave()

    def drivers(self) -> List["Driver"]:
        with self._lock:
            found = [ref() for _, ref in self._drivers]
        return [d for d in found if d is not None]

    def _point_line_setups(self) -> None:
        # The driver made last of those still open sets the lines up after a link went down.
        if self._handle is None:
            return
        if self._drivers:
            setup, user = self._libs.setup_line_address, self._drivers[-1][0]
            self._check(self._libs.sim.vesk_sim_set_line_setup(self._handle, setup, user))
        else:
            self._check(self._libs.sim.vesk_sim_set_line_setup(self._handle, None, None))

    def _leave(self) -> None:
        self._users -= 1
        if self._users == 0 and self._handle is not None:
            handle, self._handle = self._handle, None
            self._check(self._libs.sim.vesk_sim_release(handle))

    def _check(self, code: int) -> None:
        check(code, self._libs.sim.vesk_sim_last_error)


class Simulator(Owned):
    """A simulated forecourt: ``dispensers`` dispensers on channels 1..dispensers (a channel above
    them answers nothing). ``speed`` None gives a clock that moves only by :meth:`advance`;
    a number, a clock running that many times faster than real time. ``settings`` are every
    dispenser's, or a mapping of channel to settings.

    Use it as a context manager or call :meth:`close`, which closes every driver still on it
    first. Make drivers on it with :meth:`create_driver` (or ``Driver(sim)``): the driver made
    last of those open sets the lines up again after a ``LINK_DOWN`` fault. The forecourt
    itself stays until the last driver on its port is released, whichever goes first.
    """

    _what = "simulator"
    _exit_order = 1
    _forecourt: Optional[_Forecourt] = None

    def __init__(
        self, dispensers: int = 32, *, speed: Optional[float] = None, settings: SettingsArgument = None
    ) -> None:
        super().__init__()
        self._libs = _native.libraries()
        config = _native.CSimConfig()
        self._call(self._libs.sim.vesk_sim_config_init, ctypes.byref(config), _native.VESK_SIM_CONFIG_VERSION)
        config.dispensers = dispensers
        if speed is not None:
            config.clock = _native.VESK_SIM_CLOCK_SCALED
            config.speed = speed
        if isinstance(settings, DispenserSettings):
            for record in config.dispenser:
                settings._into(record)
        elif settings is not None:
            for ch, each in settings.items():
                if not 1 <= ch <= _native.VESK_SIM_CHANNELS:
                    raise ArgumentError(f"settings for channel {ch}: channels are 1..32", _native.VESK_E_ARGUMENT)
                each._into(config.dispenser[ch - 1])
        handle = ctypes.c_void_p()
        self._call(self._libs.sim.vesk_sim_create, ctypes.byref(config), ctypes.byref(handle))
        if handle.value is None:
            raise ArgumentError("vesk_sim_create made nothing", _native.VESK_E_ARGUMENT)
        self._forecourt = _Forecourt(self._libs, handle.value)
        self._handle = handle.value
        self._count = dispensers
        register(self)

    # ---- Life.

    def close(self) -> None:
        """Closes the drivers still on it, then lets the forecourt go; later calls do nothing."""
        if self._forecourt is None:
            return
        for driver in self._forecourt.drivers():
            driver.close()
        self._let_go()

    def _finalize(self) -> None:
        # Collected: the drivers still on the port may be alive and in use; the forecourt waits
        # for them.
        self._let_go()

    def _let_go(self) -> None:
        with self._lock:
            handle, self._handle = self._handle, None
        if handle is not None and self._forecourt is not None:
            unregister(self)
            self._forecourt.leave()

    def _call(self, function: Callable[..., int], *args: Any) -> None:
        check(function(*args), self._libs.sim.vesk_sim_last_error)

    def _op(self, name: str, *args: Any) -> None:
        self._call(getattr(self._libs.sim, name), self._live(), *args)

    def create_driver(self, app_window: Optional[int] = None) -> "Driver":
        """A driver on the forecourt's port, as ``Driver(sim)`` makes it."""
        from .driver import Driver

        return Driver(self, app_window)

    # ---- The clock.

    def advance(self, ms: int) -> None:
        """Moves the manual clock on by ``ms`` milliseconds; fuel flows by it."""
        self._op("vesk_sim_advance", int(ms))

    @property
    def now(self) -> int:
        """The simulated time, milliseconds since creation."""
        ms = ctypes.c_int64()
        self._op("vesk_sim_now", ctypes.byref(ms))
        return ms.value

    # ---- Dispensers and lines.

    def configure(self, settings: DispenserSettings, ch: int = 0) -> None:
        """New settings for dispenser ``ch`` (0: every one) from now on; fields left None keep
        the dispenser's current values."""
        for c in range(1, self._count + 1) if ch == 0 else [ch]:
            record = _native.CDispenserSettings()
            self._op("vesk_sim_get_settings", c, ctypes.byref(record))
            settings._into(record)
            self._op("vesk_sim_configure", c, ctypes.byref(record))

    def settings(self, ch: int) -> DispenserSettings:
        record = _native.CDispenserSettings()
        self._op("vesk_sim_get_settings", ch, ctypes.byref(record))
        return DispenserSettings._of(record)

    def view(self, ch: int) -> DispenserView:
        """Dispenser ``ch`` as it is now, brought up to the clock's time."""
        v = _native.CDispenserView()
        self._op("vesk_sim_view", ch, ctypes.byref(v))
        return DispenserView(
            phase=Phase(v.phase),
            current=DispenserFilling._of(v.current),
            last_ended=DispenserFilling._of(v.last_ended),
            next_preset=v.next_preset,
            next_preset_kind=PresetKind(v.next_preset_kind),
            price=v.price,
            totalizer=v.totalizer,
            mode=v.mode,
            start_commands=v.start_commands,
            stop_commands=v.stop_commands,
            reset_commands=v.reset_commands,
            resets_at_preset=v.resets_at_preset,
            ignored_resets=v.ignored_resets,
            completed_fillings=v.completed_fillings,
            refused_commands=v.refused_commands,
        )

    def stats(self, ch: int) -> LineStats:
        """What the line of ``ch`` (1..32) has seen."""
        s = _native.CLineStats()
        self._op("vesk_sim_stats", ch, ctypes.byref(s))
        return LineStats(
            exchanges=s.exchanges,
            commands=s.commands,
            reads=s.reads,
            replies_accepted=s.replies_accepted,
            replies_rejected=s.replies_rejected,
            line_configured=s.line_configured,
            bad_line_config=s.bad_line_config,
            line_setups=s.line_setups,
            faults_shown={kind: s.faults_shown[kind] for kind in Fault},
        )

    # ---- Faults.

    def set_fault(self, kind: Optional[Fault], probability: float, *, ch: int = 0, seed: int = 1) -> None:
        """Rolls ``kind`` (None: every kind) with ``probability`` on every exchange it applies to,
        on channel ``ch`` (0: every one), each channel's stream started again from ``seed``."""
        self._op("vesk_sim_set_fault", ch, _native.VESK_SIM_FAULT_ALL if kind is None else int(kind), probability, seed)

    def set_faults(self, text: str, *, ch: int = 0, seed: int = 1) -> None:
        """Every kind's probability from a text: "0.05", "noreply:0.05,garbage:1%" or "off"."""
        self._op("vesk_sim_set_faults", ch, text.encode("utf-8"), seed)

    def inject(self, ch: int, kind: Fault, count: int = 1, after: int = 0) -> None:
        """Of the exchanges of ``ch`` that ``kind`` applies to, the first ``after`` pass and the
        next ``count`` show it (0 cancels)."""
        self._op("vesk_sim_inject", ch, int(kind), count, after)

    # ---- The trace.

    def trace(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Writes every exchange from now on to the file at ``path`` (emptied first; "-" is
        standard error) in the trace format, with the simulated time, until :meth:`stop_trace`."""
        # As the C library's fopen takes it: the ANSI code page on Windows, the file system's
        # bytes elsewhere.
        encoded = os.fspath(path).encode("mbcs") if os.name == "nt" else os.fsencode(path)
        self._op("vesk_sim_record", encoded)

    def stop_trace(self) -> None:
        """Closes the trace file; the exchanges from now on are not written."""
        self._op("vesk_sim_record", None)

    def record(self, path: Union[str, "os.PathLike[str]", None]) -> None:
        """Obsolete: :meth:`trace` (``None``: :meth:`stop_trace`)."""
        obsolete = "Simulator.record is obsolete: use trace(path) and stop_trace()"
        warnings.warn(obsolete, DeprecationWarning, stacklevel=2)
        if path is None:
            self.stop_trace()
        else:
            self.trace(path)


def version() -> Tuple[int, int, int]:
    """The simulator library's version."""
    numbers = [ctypes.c_int32() for _ in range(3)]
    libs = _native.libraries()
    check(libs.sim.vesk_sim_version(*map(ctypes.byref, numbers)), libs.sim.vesk_sim_last_error)
    major, minor, patch = (n.value for n in numbers)
    return major, minor, patch
