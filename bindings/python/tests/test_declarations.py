"""The package's declarations of the C functions against the libraries' own lists, for the build
that cannot run here: on 32-bit Windows a function is __stdcall and pops its own arguments, so
an argument list one word off corrupts the caller's stack. The .def files give each function's
argument bytes (name@N); the declarations must add up to the same on i386 (a double or a 64-bit
integer 8 bytes, everything else one 4-byte word)."""

from __future__ import annotations

import ctypes
import os
import re
from pathlib import Path
from typing import Dict

import pytest

from vesk import _native

SOURCE = Path(os.environ["VESK_SOURCE_DIR"])


def listed(def_file: Path) -> Dict[str, int]:
    return {m[1]: int(m[2]) for m in re.finditer(r"^ +(vesk_\w+) = \1@(\d+)$", def_file.read_text(), re.M)}


def declared_in(header: Path) -> set:
    return set(re.findall(r"^int32_t VESK_CALL (vesk_\w+)\(", header.read_text(), re.M))


def i386_bytes(argtype: type) -> int:
    return 8 if argtype in (ctypes.c_double, ctypes.c_int64, ctypes.c_uint64) else 4


@pytest.mark.parametrize(
    "table, def_file, header",
    [
        (_native._DRIVER_FUNCTIONS, "capi/VESKC.def", "include/vesk/veskc.h"),
        (_native._SIM_FUNCTIONS, "simc/VESKSim.def", "include/vesk/vesksim.h"),
    ],
    ids=["VESKC", "VESKSim"],
)
def test_the_stdcall_argument_bytes_match_the_export_list(table: dict, def_file: str, header: str) -> None:
    exports = listed(SOURCE / def_file)
    assert set(table) <= declared_in(SOURCE / header) and set(table) <= set(exports)
    sizes = {name: sum(map(i386_bytes, argtypes)) for name, argtypes in table.items()}
    assert sizes == {name: exports[name] for name in table}


def test_every_simulator_function_is_declared() -> None:
    # The menu functions of the driver's interface are not offered in Python; the simulator's all are.
    assert set(_native._SIM_FUNCTIONS) == declared_in(SOURCE / "include/vesk/vesksim.h")
    assert declared_in(SOURCE / "include/vesk/veskc.h") - set(_native._DRIVER_FUNCTIONS) == {
        "vesk_install_menu",
        "vesk_menu_click",
    }
