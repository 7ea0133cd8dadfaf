"""The shared libraries and their C functions, declared for ctypes.

The libraries are looked for, in this order:

1. in the directory named by the environment variable ``VESK_LIBRARY_DIR`` (and only there,
   when it is set), for the libraries of an installed package;
2. in ``_lib`` beside this module, where the wheel carries them;
3. by name, through the system's own loader (``/usr/lib`` after the .deb, ``PATH`` on Windows).

They are loaded on first use, the driver first, so that the C interface finds it whatever its
run path says. On 32-bit Windows every function and callback is ``__stdcall`` (``WinDLL``,
``WINFUNCTYPE``), elsewhere the platform's C convention (``CDLL``, ``CFUNCTYPE``).
"""

from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path
from typing import Any, Callable, List, Optional

#: The environment variable that names the directory of installed libraries to use.
LIBRARY_DIR_VARIABLE = "VESK_LIBRARY_DIR"

STDCALL = os.name == "nt" and ctypes.sizeof(ctypes.c_void_p) == 4
CALLBACK = ctypes.WINFUNCTYPE if STDCALL else ctypes.CFUNCTYPE  # type: ignore[attr-defined]
_LOADER = ctypes.WinDLL if STDCALL else ctypes.CDLL  # type: ignore[attr-defined]
_SO_VERSION = 2  # the libraries' major version, the so-name's number

# Result codes (vesk/veskc.h).
VESK_OK = 0
VESK_E_SERIAL = 1
VESK_E_RANGE = 2
VESK_E_ABSTRACT = 3
VESK_E_FAILED = 4
VESK_E_ARGUMENT = 5
VESK_E_BUFFER = 6
VESK_TEXT_UTF8 = 65001

# The simulator's constants (vesk/vesksim.h).
VESK_SIM_CHANNELS = 32
VESK_SIM_CLOCK_MANUAL = 0
VESK_SIM_CLOCK_SCALED = 1
VESK_SIM_FAULT_ALL = -1
VESK_SIM_CONFIG_VERSION = 1

c_int32, c_uint8, c_uint16, c_uint32 = ctypes.c_int32, ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32
c_int64, c_uint64, c_double, c_float = ctypes.c_int64, ctypes.c_uint64, ctypes.c_double, ctypes.c_float
c_void_p, c_char_p = ctypes.c_void_p, ctypes.c_char_p
P = ctypes.POINTER

# ---- The C interface's records and callbacks.

EXCHANGE = CALLBACK(c_int32, c_void_p, c_uint8, P(c_uint8), c_uint8, c_uint8, c_uint8, P(c_uint8))
LINK_STATE = CALLBACK(c_int32, c_void_p, c_uint8, P(c_uint8))
ERROR_CODE = CALLBACK(c_int32, c_void_p, c_uint8, P(c_int32))
REPLY_STATE = CALLBACK(c_int32, c_void_p, c_uint8, c_uint8)
CONFIGURE_LINE = CALLBACK(c_int32, c_void_p, c_uint8, c_int32, c_int32)


class Port(ctypes.Structure):
    """vesk_port: the host's dispatcher as callbacks."""

    _fields_ = [
        ("user", c_void_p),
        ("exchange", EXCHANGE),
        ("link_state", LINK_STATE),
        ("error_code", ERROR_CODE),
        ("reply_state", REPLY_STATE),
        ("configure_line", CONFIGURE_LINE),
    ]


class CDispenserStatus(ctypes.Structure):
    _fields_ = [
        ("status_code", c_uint8),
        ("trailer_code", c_uint8),
        ("reserved2", c_uint8 * 12),
        ("status_low_bits", c_uint8),
        ("full_status_flag", c_uint8),
        ("reported_limit", c_float),
        ("extra_flag", c_uint8),
        ("reserved21", c_uint8 * 11),
    ]


class CShortStatus(ctypes.Structure):
    _fields_ = [
        ("status_code", c_uint8),
        ("trailer_code", c_uint8),
        ("reserved2", c_uint8 * 12),
        ("status_low_bits", c_uint8),
        ("full_status_flag", c_uint8),
    ]


# ---- The simulator's records.


class CDispenserSettings(ctypes.Structure):
    _fields_ = [
        ("flow_litres_per_minute", c_double),
        ("nozzle_delay_ms", c_int64),
        ("totalizer_start", c_int64),
        ("unlimited_hundredths", c_int64),
        ("aux_thousandths", c_int32),
        ("nozzle", c_uint8),
        ("reserved", c_uint8 * 3),
    ]


class CSimConfig(ctypes.Structure):
    _fields_ = [
        ("version", c_uint32),
        ("dispensers", c_int32),
        ("clock", c_int32),
        ("reserved", c_int32),
        ("speed", c_double),
        ("dispenser", CDispenserSettings * VESK_SIM_CHANNELS),
    ]


class CFilling(ctypes.Structure):
    _fields_ = [
        ("volume", c_int64),
        ("money", c_int64),
        ("price", c_int64),
        ("preset", c_int64),
        ("preset_kind", c_int32),
        ("reached_preset", c_int32),
    ]


class CDispenserView(ctypes.Structure):
    _fields_ = [
        ("current", CFilling),
        ("last_ended", CFilling),
        ("next_preset", c_int64),
        ("price", c_int64),
        ("totalizer", c_int64),
        ("phase", c_int32),
        ("next_preset_kind", c_int32),
        ("mode", c_int32),
        ("start_commands", c_uint32),
        ("stop_commands", c_uint32),
        ("reset_commands", c_uint32),
        ("resets_at_preset", c_uint32),
        ("ignored_resets", c_uint32),
        ("completed_fillings", c_uint32),
        ("refused_commands", c_uint32),
    ]


class CLineStats(ctypes.Structure):
    _fields_ = [
        ("exchanges", c_uint32),
        ("commands", c_uint32),
        ("reads", c_uint32),
        ("replies_accepted", c_uint32),
        ("replies_rejected", c_uint32),
        ("line_configured", c_uint32),
        ("bad_line_config", c_uint32),
        ("line_setups", c_uint32),
        ("faults_shown", c_uint32 * 8),
    ]


# The headers assert the same sizes; a field out of place here would shift every one after it.
for _record, _size in (
    (CDispenserStatus, 32),
    (CShortStatus, 16),
    (CDispenserSettings, 40),
    (CSimConfig, 1304),
    (CFilling, 40),
    (CDispenserView, 144),
    (CLineStats, 64),
):
    assert ctypes.sizeof(_record) == _size, f"{_record.__name__} is {ctypes.sizeof(_record)} bytes, not {_size}"

# ---- The functions: every one returns a result code.

_i, _u8, _d, _p = c_int32, c_uint8, c_double, c_void_p
_DRIVER_FUNCTIONS = {
    "vesk_create": [P(Port), _p, P(c_void_p)],
    "vesk_release": [_p],
    "vesk_version": [P(c_int32)] * 3,
    "vesk_last_error": [_i, c_char_p, c_uint32, P(c_uint32)],
    "vesk_setup_line": [_p, _u8],
    "vesk_get_protocol_name": [_p, _i, c_char_p, c_uint32, P(c_uint32)],
    "vesk_set_link_state": [_p, _u8, _u8],
    "vesk_get_link_state": [_p, _u8, P(c_uint8)],
    "vesk_stop": [_p, _i, _i, _i],
    "vesk_query_option": [_p, _i, P(c_int32)],
    "vesk_get_filling": [_p, _i, _i, P(c_double), P(c_double)],
    "vesk_read_totalizer": [_p, _i, _i, _i, P(c_double), P(c_double), _i, _i],
    "vesk_get_averaged_filling": [_p, _i, _i, P(c_double), P(c_double)],
    "vesk_get_status_word": [_p, _u8, _u8, P(c_uint16)],
    "vesk_set_price": [_p, _i, _i, _i, _i, _i, _d],
    "vesk_preset_volume": [_p, _i, _i, _i, _i, _d],
    "vesk_preset_money": [_p, _i, _i, _i, _i, _d],
    "vesk_start": [_p, _i, _i, _i],
    "vesk_attach_channel": [_p, _u8],
    "vesk_set_setting": [_p, _i, _i, _i, _i],
    "vesk_start_ex": [_p, _i, _i, _i, _i],
    "vesk_get_capability": [_p, _i, P(c_int32), P(c_int32)],
    "vesk_get_short_status": [_p, _u8, _u8, _u8, P(CShortStatus)],
    "vesk_stop_ex": [_p, _i, _i, _i, _i],
    "vesk_reset": [_p, _i, _i, _i, _u8],
    "vesk_restore_mode": [_p, _i, _i],
    "vesk_clear_mode": [_p, _i, _i],
    "vesk_get_status": [_p, _u8, _u8, _i, P(CDispenserStatus)],
    "vesk_get_aux_reading": [_p, _u8, _i, _i, P(c_double)],
}
_SIM_FUNCTIONS = {
    "vesk_sim_version": [P(c_int32)] * 3,
    "vesk_sim_last_error": [_i, c_char_p, c_uint32, P(c_uint32)],
    "vesk_sim_config_init": [P(CSimConfig), c_uint32],
    "vesk_sim_create": [P(CSimConfig), P(c_void_p)],
    "vesk_sim_release": [_p],
    "vesk_sim_port": [_p, P(Port)],
    "vesk_sim_set_line_setup": [_p, _p, _p],
    "vesk_sim_advance": [_p, c_int64],
    "vesk_sim_now": [_p, P(c_int64)],
    "vesk_sim_configure": [_p, _i, P(CDispenserSettings)],
    "vesk_sim_get_settings": [_p, _i, P(CDispenserSettings)],
    "vesk_sim_view": [_p, _i, P(CDispenserView)],
    "vesk_sim_stats": [_p, _i, P(CLineStats)],
    "vesk_sim_set_fault": [_p, _i, _i, _d, c_uint64],
    "vesk_sim_set_faults": [_p, _i, c_char_p, c_uint64],
    "vesk_sim_inject": [_p, _i, _i, _i, _i],
    "vesk_sim_record": [_p, c_char_p],
}


def _file_name(base: str) -> str:
    return f"{base}.dll" if os.name == "nt" else f"lib{base}.so.{_SO_VERSION}"


def _directories() -> List[Optional[Path]]:
    """Where to look, in order; None stands for the system loader."""
    named = os.environ.get(LIBRARY_DIR_VARIABLE)
    if named:
        return [Path(named)]
    carried = Path(__file__).resolve().parent / "_lib"
    return [carried, None] if carried.is_dir() else [None]


class Libraries:
    """The three libraries, loaded and declared."""

    def __init__(self) -> None:
        errors = []
        for directory in _directories():
            try:
                self._load(directory)
                self.directory = directory
                return
            except OSError as e:
                errors.append(f"{directory or 'the system loader'}: {e}")
        raise OSError("the VESK libraries cannot be loaded (" + "; ".join(errors) + ")")

    def _load(self, directory: Optional[Path]) -> None:
        def load(base: str) -> Any:
            name = _file_name(base)
            return _LOADER(str(directory / name) if directory is not None else name)

        self._dll_directory = None
        if directory is not None and hasattr(os, "add_dll_directory"):
            # Windows: the DLLs find each other and the C++ runtime DLLs beside them.
            self._dll_directory = os.add_dll_directory(str(directory))
        self.driver_library = load("VESK")
        self.c = load("VESKC")
        self.sim = load("VESKSim")
        for library, table in ((self.c, _DRIVER_FUNCTIONS), (self.sim, _SIM_FUNCTIONS)):
            for name, argtypes in table.items():
                function = getattr(library, name)
                function.argtypes = argtypes
                function.restype = c_int32
        # The driver's line setup, as the simulator calls it: (void* user, uint8_t ch).
        self.setup_line_address = ctypes.cast(self.c.vesk_setup_line, c_void_p).value


_lock = threading.Lock()
_libraries: Optional[Libraries] = None


def libraries() -> Libraries:
    """The libraries, loaded on the first call."""
    global _libraries
    with _lock:
        if _libraries is None:
            _libraries = Libraries()
        return _libraries


def last_error(function: Callable[..., int]) -> str:
    """This thread's last error of a library, through its last-error function, as text."""
    size = ctypes.c_uint32(0)
    buffer = ctypes.create_string_buffer(512)
    if function(VESK_TEXT_UTF8, buffer, len(buffer), ctypes.byref(size)) == VESK_E_BUFFER:
        buffer = ctypes.create_string_buffer(size.value + 1)
        function(VESK_TEXT_UTF8, buffer, len(buffer), ctypes.byref(size))
    return buffer.value.decode("utf-8", errors="replace")
