"""Drivers and simulators: released exactly once, however they end, and their callbacks alive
exactly as long as the driver that may call them."""

from __future__ import annotations

import gc
import weakref
from typing import Optional

import vesk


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
    class Line(vesk.Dispatcher):
        def exchange(self, ch: int, data: bytes, wait: int, reply_max: int) -> Optional[bytes]:
            return bytes.fromhex("03 00 00 00 00 00 10 00 01 07 45") if reply_max else None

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
