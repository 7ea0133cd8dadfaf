"""Failures arrive as the package's exceptions, with the libraries' messages intact."""

from __future__ import annotations

from pathlib import Path
from typing import Callable

import pytest

import vesk


@pytest.mark.parametrize(
    "call",
    [
        lambda d: d.set_price(3, 100.00),
        lambda d: d.set_price(3, 12.345),
        lambda d: d.preset_volume(3, 1000.00),
        lambda d: d.preset_money(3, -0.01),
        lambda d: d.start(0),
        lambda d: d.reset(3, sub=256),
        lambda d: d.get_status(300),  # more than its uint8_t carries
        lambda d: d.stop(2**40),  # more than its int32_t carries
    ],
    ids=["price 100", "price 12.345", "volume 1000", "money -0.01", "channel 0", "sub 256", "channel 300", "2**40"],
)
def test_a_range_error_sends_nothing(
    sim: vesk.Simulator, drv: vesk.Driver, call: Callable[[vesk.Driver], None]
) -> None:
    before = [sim.stats(ch).exchanges for ch in range(1, 33)]
    with pytest.raises(vesk.RangeError) as caught:
        call(drv)
    assert str(caught.value) == "Range check error" and caught.value.code == 2
    assert isinstance(caught.value, ValueError)
    assert [sim.stats(ch).exchanges for ch in range(1, 33)] == before


@pytest.mark.parametrize(
    "fault, after, call, message",
    [
        (vesk.Fault.NO_REPLY, 0, lambda d: d.stop(3), "Невозможно остановить ТРК"),
        (vesk.Fault.THROW, 0, lambda d: d.start(3), "Can't Start"),
        (vesk.Fault.NO_REPLY, 0, lambda d: d.reset(3), "Невозможно выполнить сброс ТРК"),
        (vesk.Fault.NO_REPLY, 0, lambda d: d.preset_volume(3, 20.0), "Невозможно установить предел по литрам"),
        (vesk.Fault.NO_REPLY, 1, lambda d: d.set_setting(3, vesk.MODE_SETTING, 1),
         "Невозможно выполнить настройку ТРК"),
        (vesk.Fault.NO_REPLY, 0, lambda d: d.get_status(3), "Can't GetSost"),
        (vesk.Fault.NO_REPLY, 1, lambda d: d.read_totalizer(3), "Невозможно считать счетчик"),
    ],
    ids=["stop", "start raises", "reset", "volume preset", "mode", "poll", "counter"],
)
def test_a_failed_exchange_is_a_serial_error(
    sim: vesk.Simulator, drv: vesk.Driver, fault: vesk.Fault, after: int, call: Callable, message: str
) -> None:
    sim.inject(3, fault, after=after)
    with pytest.raises(vesk.SerialError) as caught:
        call(drv)
    assert caught.value.message == message and str(caught.value) == message and caught.value.code == 1
    assert caught.value.__cause__ is None  # no callback of the host's raised
    drv.stop(3)  # the driver carries on


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda s: s.view(5), vesk.RangeError, "vesk_sim_view: channel 5 is outside 1..4 (the dispensers)"),
        (lambda s: s.stats(33), vesk.RangeError, "vesk_sim_stats: channel 33 is outside 1..32 (the lines)"),
        (lambda s: s.advance(-1), vesk.RangeError, "vesk_sim_advance: ms -1 is below 0"),
        (lambda s: s.set_fault(vesk.Fault.SHORT, 1.5), vesk.RangeError,
         "vesk_sim_set_fault: probability 1.500000 is outside 0..1"),
        (lambda s: s.set_faults("often"), vesk.ArgumentError,
         'vesk_sim_set_faults: "often" is neither a probability nor kind:probability'),
        (lambda s: s.configure(vesk.DispenserSettings(flow_litres_per_minute=2000.0), ch=2), vesk.RangeError,
         "vesk_sim_configure: flow_litres_per_minute 2000.000000 is outside 0..1000"),
        (lambda s: s.trace(Path("no-such-directory") / "wire.log"), vesk.OperationFailedError,
         'vesk_sim_record: cannot open "no-such-directory/wire.log" for writing'),
    ],
    ids=["view", "stats", "advance", "probability", "fault text", "flow", "trace file"],
)
def test_the_simulators_errors(sim: vesk.Simulator, call: Callable, error: type, message: str) -> None:
    with pytest.raises(error) as caught:
        call(sim)
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "options, error, message",
    [
        ({"dispensers": 33}, vesk.RangeError, "vesk_sim_create: config->dispensers 33 is outside 1..32"),
        ({"speed": 0.0}, vesk.RangeError, "vesk_sim_create: config->speed 0.000000 is outside 0..1000000 (above 0)"),
        ({"settings": {2: vesk.DispenserSettings(totalizer_start=-1)}}, vesk.RangeError,
         "vesk_sim_create: config->dispenser[1].totalizer_start -1 is outside 0..9999999999"),
        ({"settings": vesk.DispenserSettings(nozzle=257)}, vesk.RangeError, "nozzle 257 is outside 0..255"),
        ({"settings": vesk.DispenserSettings(nozzle_delay_ms=2**64 + 5)}, vesk.RangeError,
         f"nozzle_delay_ms {2**64 + 5} is outside {-2**63}..{2**63 - 1}"),
    ],
    ids=["dispensers", "speed", "counter", "nozzle", "beyond 64 bits"],
)
def test_a_simulator_that_cannot_be_made(options: dict, error: type, message: str) -> None:
    with pytest.raises(error) as caught:
        vesk.Simulator(**options)
    assert str(caught.value) == message


def test_a_scaled_clock_runs_by_itself() -> None:
    with vesk.Simulator(dispensers=1, speed=100.0) as sim, vesk.Driver(sim) as drv:
        drv.set_price(1, 45.60)  # 340 ms at least: 34 s of the simulator's time
        assert sim.now >= 34000
        with pytest.raises(vesk.ArgumentError, match="the clock is scaled: it runs by itself"):
            sim.advance(10)


def test_closed_objects_refuse_calls(sim: vesk.Simulator) -> None:
    drv = vesk.Driver(sim)
    drv.close()
    with pytest.raises(vesk.ArgumentError, match="the driver is closed"):
        drv.start(3)
    sim.close()
    with pytest.raises(vesk.ArgumentError, match="the simulator is closed"):
        sim.view(1)
