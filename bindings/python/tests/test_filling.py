"""Fillings on the simulator through the package, the driver's figures against the dispensers'."""

from __future__ import annotations

import threading
from pathlib import Path

import pytest

import vesk
from conftest import fill

# Channel: price, preset kind, amount, the dispenser's settings.
ORDERS = {
    1: (45.60, "volume", 20.00, vesk.DispenserSettings()),
    2: (52.30, "money", 500.00, vesk.DispenserSettings(flow_litres_per_minute=30.0, totalizer_start=1234567890)),
    3: (38.90, "volume", 7.50, vesk.DispenserSettings(nozzle=2, nozzle_delay_ms=500)),
    4: (61.15, "money", 1000.00, vesk.DispenserSettings(aux_thousandths=-1)),
}


def test_a_filling_day_on_four_channels_from_four_threads(tmp_path: Path) -> None:
    # Each channel polled from a thread of its own, all moving the one clock: the figures may not
    # depend on how the threads interleave. The trace moves to a second file while channel 1's
    # thread runs and loses no exchange; the other channels fill only once it has moved, so that
    # both files have lines however the threads are scheduled.
    with vesk.Simulator(dispensers=4, settings={ch: o[3] for ch, o in ORDERS.items()}) as sim, vesk.Driver(sim) as drv:
        sim.trace(tmp_path / "first.log")
        figures: dict = {}
        errors: list = []
        moved = threading.Event()

        def serve(ch: int) -> None:
            try:
                price, kind, amount, _ = ORDERS[ch]
                drv.attach_channel(ch)
                drv.set_price(ch, price)
                (drv.preset_volume if kind == "volume" else drv.preset_money)(ch, amount)
                drv.start(ch)
                if ch != 1:
                    moved.wait(timeout=60)
                figures[ch] = fill(sim, drv, ch, step_ms=250)
                drv.reset(ch)
            except BaseException as e:  # shown by the main thread
                errors.append(e)

        threads = [threading.Thread(target=serve, args=(ch,)) for ch in ORDERS]
        for t in threads:
            t.start()
        while sim.stats(1).exchanges < 10 and threads[0].is_alive():
            pass
        sim.trace(tmp_path / "second.log")
        moved.set()
        for t in threads:
            t.join()
        sim.stop_trace()
        assert not errors, errors
        lines = [(tmp_path / name).read_text().splitlines() for name in ("first.log", "second.log")]
        assert all(lines) and len(lines[0]) + len(lines[1]) == sum(sim.stats(ch).exchanges for ch in ORDERS)

        for ch, (price, kind, amount, settings) in ORDERS.items():
            view = sim.view(ch)
            ended = view.last_ended
            assert (round(figures[ch].volume * 100), round(figures[ch].money * 100)) == (ended.volume, ended.money)
            assert ended.reached_preset and ended.price == round(price * 100)
            assert ended.preset_kind == (vesk.PresetKind.VOLUME if kind == "volume" else vesk.PresetKind.MONEY)
            assert (view.phase, view.start_commands, view.completed_fillings) == (vesk.Phase.IDLE, 1, 1)
            assert round(drv.read_totalizer(ch).total * 100) == sim.view(ch).totalizer
        assert sim.view(1).last_ended.volume == 2000
        assert sim.view(2).totalizer - 1234567890 == sim.view(2).last_ended.volume
        assert sim.view(2).last_ended.money >= 50000
        assert sim.settings(3).nozzle == 2


def test_status_records_and_the_auxiliary_reading(sim: vesk.Simulator, drv: vesk.Driver) -> None:
    sim.configure(vesk.DispenserSettings(nozzle=2), ch=3)
    status = drv.get_status(3)
    assert (status.status_code, status.trailer_code, status.full_status_flag) == (0xC0, 0x42, 1)
    assert drv.get_short_status(3) == vesk.ShortStatus(0xC0, 0x42, 0, 0)
    assert drv.get_status_word(3) == 0x42C0
    assert drv.get_aux_reading(3) == pytest.approx(0.745)
    assert drv.protocol_name == "v2.50#Протокол к VESK-01"
    assert drv.get_capability(7) == 100 and drv.get_capability(9) is None


def test_the_trace_file(sim: vesk.Simulator, drv: vesk.Driver, tmp_path: Path) -> None:
    trace = tmp_path / "трасса.log"  # a name outside ASCII
    sim.trace(trace)
    drv.start(3)
    sim.advance(2500)
    drv.get_status(3)
    sim.stop_trace()
    drv.stop(3)  # no longer recorded
    lines = trace.read_text().splitlines()
    assert lines == [
        "        0.000 ch03 > 10",
        "        2.500 ch03 < wait=50 max=255: 03 0C 00 00 00 00 00 00 66 01",  # 0.66 l after a second of flow
    ]


def test_a_link_fault_sets_the_line_up_again(sim: vesk.Simulator, drv: vesk.Driver) -> None:
    drv.attach_channel(1)
    before = sim.stats(1)
    sim.inject(1, vesk.Fault.LINK_DOWN)
    drv.get_status(1)  # the link reads down: nothing decoded
    drv.get_status(1)  # the forecourt first asks the driver to set the line up
    after = sim.stats(1)
    assert (after.line_setups - before.line_setups, after.line_configured - before.line_configured) == (1, 1)
    assert after.faults_shown[vesk.Fault.LINK_DOWN] == 1


def test_faults_rolled_with_a_seed_repeat() -> None:
    def shown(**seed: int) -> tuple:
        with vesk.Simulator(dispensers=1) as sim, vesk.Driver(sim) as drv:
            sim.set_faults("0.1", **seed)
            for _ in range(200):
                try:
                    drv.get_status_word(1)
                except vesk.VeskError:
                    pass
            stats = sim.stats(1)
            return stats.exchanges, [stats.faults_shown[kind] for kind in vesk.Fault]

    assert shown(seed=42) == shown(seed=42) != shown(seed=43)
    # One fault text with the default seed gives the faults it gives in every binding (the same
    # figures in the C# and Pascal tests) and in the demo (seed 1).
    assert shown() == shown(seed=1) == (202, [20, 18, 15, 27, 15, 0, 0])


def test_the_obsolete_record_still_traces(sim: vesk.Simulator, drv: vesk.Driver, tmp_path: Path) -> None:
    with pytest.warns(DeprecationWarning, match=r"use trace\(path\) and stop_trace\(\)"):
        sim.record(tmp_path / "wire.log")
    drv.stop(3)
    with pytest.warns(DeprecationWarning):
        sim.record(None)
    drv.stop(3)
    assert (tmp_path / "wire.log").read_text().splitlines() == ["        0.000 ch03 > 20"]
