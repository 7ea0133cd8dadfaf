"""Drivers and simulators: released exactly once, however they end (closed, collected in any
order, left open at the interpreter's exit, closed from many threads at once), the forecourt
alive as long as a driver on its port, and the callbacks alive exactly as long as the driver
that may call them."""

from __future__ import annotations

import gc
import subprocess
import sys
import threading
import weakref
from pathlib import Path
from typing import List, Optional

import pytest

import vesk

IDLE = bytes.fromhex("03 00 00 00 00 00 10 00 01 07 45")
RELEASE = ["ch01 > 30", "ch01 > 70", "ch03 > 30", "ch03 > 70"]  # mode 0 to channels 1 and 3


class Line(vesk.Dispatcher):
    """An idle dispenser on every channel; notes the commands that cross it."""

    def __init__(self) -> None:
        self.sent: List[str] = []

    def exchange(self, ch: int, data: bytes, wait: int, reply_max: int) -> Optional[bytes]:
        if data:
            self.sent.append(f"ch{ch:02} > {data.hex(' ').upper()}")
        return IDLE if reply_max else None


def commands(trace: Path) -> List[str]:
    """The commands of a trace file, without their times."""
    return [line.split(None, 1)[1] for line in trace.read_text().splitlines() if " > " in line]


def test_close_twice_and_finalise_after(sim: vesk.Simulator) -> None:
    drv = vesk.Driver(sim)
    drv.close()
    drv.close()
    assert drv.closed
    assert sim.view(1).mode == 0 and sim.view(3).mode == 0  # the one release sent mode 0
    resets = sim.view(1).reset_commands
    del drv
    gc.collect()
    assert sim.view(1).reset_commands == resets  # the finaliser released nothing more


def test_a_driver_dropped_unclosed_is_released(sim: vesk.Simulator) -> None:
    drv = vesk.Driver(sim)
    drv.attach_channel(1)  # mode 2 from the mode file's default
    assert sim.view(1).mode == 2
    del drv
    gc.collect()
    assert sim.view(1).mode == 0


def test_closing_the_simulator_closes_its_drivers_first() -> None:
    sim = vesk.Simulator(dispensers=4)
    drivers = [vesk.Driver(sim), vesk.Driver(sim)]
    sim.close()
    assert all(d.closed for d in drivers) and sim.closed
    for d in drivers:
        d.close()  # nothing left to do
    sim.close()


def test_the_dispatcher_lives_as_long_as_its_driver() -> None:
    drv = vesk.Driver(Line())  # nobody else holds the dispatcher or its callbacks
    gc.collect()
    assert drv.get_status(3).status_code == 0xC0
    keeper = weakref.ref(drv._keep[0])
    drv.close()
    gc.collect()
    assert keeper() is None  # let go once released


def test_a_driver_that_could_not_be_made() -> None:
    # Its finaliser runs on a half-made object: nothing to release, nothing raised (pytest.ini
    # turns an exception in a finaliser into a failure).
    try:
        vesk.Driver("COM1")  # type: ignore[arg-type]
    except TypeError as e:
        assert "Simulator or a Dispatcher" in str(e)
    gc.collect()


def test_a_second_driver_takes_over_the_line_setups() -> None:
    with vesk.Simulator(dispensers=2) as sim:
        first, second = vesk.Driver(sim), vesk.Driver(sim)
        first.attach_channel(1)
        second.attach_channel(1)
        second.close()  # the line setups go back to the first driver
        sim.inject(1, vesk.Fault.LINK_DOWN)
        first.get_status(1)
        configured = sim.stats(1).line_configured
        first.get_status(1)
        assert sim.stats(1).line_configured == configured + 1
        first.close()


# A host object holding a simulator and a driver on it in a reference cycle: the collector
# finalizes the cycle in an order of its own, and so does the interpreter's exit. Run in a
# process of its own: the fault it guards against ends the process.
CYCLE = """
import gc, sys, vesk

class Host:
    pass

for i in range(3):
    host = Host()
    host.me = host
    host.sim = vesk.Simulator(dispensers=4)
    host.sim.trace(f"{sys.argv[1]}-{i}.log")
    host.drv = vesk.Driver(host.sim)
    host.drv.attach_channel(1)
    del host
    {end}
print("done")
"""


@pytest.mark.parametrize(
    "end", ["gc.collect()", "pass"], ids=["the cycle collected", "left open at the exit"]
)
def test_a_simulator_outlives_its_driver_whatever_the_order(tmp_path: Path, end: str) -> None:
    done = subprocess.run([sys.executable, "-c", CYCLE.replace("{end}", end), str(tmp_path / "wire")],
                          capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (0, "done\n", "")
    for i in range(3):  # each driver's release went through its forecourt's port, whole
        assert commands(tmp_path / f"wire-{i}.log")[-4:] == RELEASE


def test_a_driver_keeps_its_forecourt_when_the_simulator_goes_first(tmp_path: Path) -> None:
    sim = vesk.Simulator(dispensers=4)
    sim.trace(tmp_path / "wire.log")
    drv = sim.create_driver()
    del sim
    gc.collect()  # the simulator is finalized; the driver on its port still works
    drv.attach_channel(1)
    assert drv.get_status(1).status_code == 0xC0
    drv.close()
    assert commands(tmp_path / "wire.log")[-4:] == RELEASE


def test_drivers_of_one_simulator_closed_from_many_threads() -> None:
    with vesk.Simulator(dispensers=4) as sim:
        drivers = [sim.create_driver() for _ in range(120)]
        start = threading.Barrier(30)
        errors: List[BaseException] = []

        def close(mine: List[vesk.Driver]) -> None:
            start.wait()
            for d in mine:
                try:
                    d.close()
                except BaseException as e:  # shown by the main thread
                    errors.append(e)

        threads = [threading.Thread(target=close, args=(drivers[i::30],)) for i in range(30)]
        interval = sys.getswitchinterval()
        sys.setswitchinterval(1e-6)  # the threads take turns as often as the interpreter can
        try:
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        finally:
            sys.setswitchinterval(interval)
        assert errors == [] and all(d.closed for d in drivers)
        assert sim._forecourt is not None and sim._forecourt.drivers() == []
        last = sim.create_driver()  # the line setups go to the one driver left
        last.attach_channel(1)
        sim.inject(1, vesk.Fault.LINK_DOWN)
        last.get_status(1)
        last.get_status(1)
        assert sim.stats(1).line_setups == 1


def test_close_inside_its_own_callback_is_refused_and_changes_nothing() -> None:
    class Closing(Line):
        def __init__(self) -> None:
            super().__init__()
            self.driver: Optional[vesk.Driver] = None

        def exchange(self, ch: int, data: bytes, wait: int, reply_max: int) -> Optional[bytes]:
            driver, self.driver = self.driver, None
            if driver is not None:
                driver.close()
            return super().exchange(ch, data, wait, reply_max)

    line = Closing()
    drv = vesk.Driver(line)
    line.driver = drv
    with pytest.raises(vesk.SerialError, match="^Can't Start$") as caught:
        drv.start(3)
    refused = caught.value.__cause__
    assert isinstance(refused, vesk.ArgumentError) and "cannot be released" in str(refused)
    assert not drv.closed
    gc.collect()
    drv.start(3)  # its callbacks are all there
    assert drv.get_status(3).status_code == 0xC0
    drv.close()
    assert drv.closed and line.sent[-4:] == RELEASE
