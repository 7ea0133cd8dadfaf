"""What the tests share: a Windows directory of each test's own (the driver's mode file), a
forecourt of four dispensers on a clock that moves only when told, and a driver on it; ``fill``
runs one filling to its end."""

from __future__ import annotations

from pathlib import Path
from typing import Iterator

import pytest

import vesk


@pytest.fixture(autouse=True)
def windows_directory(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("WINDIR", str(tmp_path))


@pytest.fixture
def sim() -> Iterator[vesk.Simulator]:
    with vesk.Simulator(dispensers=4) as s:
        yield s


@pytest.fixture
def drv(sim: vesk.Simulator) -> Iterator[vesk.Driver]:
    with vesk.Driver(sim) as d:
        yield d


def fill(sim: vesk.Simulator, drv: vesk.Driver, ch: int, step_ms: int = 1000) -> vesk.Filling:
    """Polls ch until the driver reports the filling at its end; its figures then."""
    for _ in range(300):
        sim.advance(step_ms)
        try:
            status = drv.get_status(ch)
        except vesk.SerialError:
            continue
        filling = drv.get_filling(ch)
        if status.status_code == 0xC0 and filling.volume >= 0.01:
            return filling
    raise AssertionError(f"channel {ch} never finished")
