#!/usr/bin/env python3
"""An example host in Python: one filling on channel 3 of a simulated forecourt (attach, price,
volume preset, start, polls to the end, counter), the driver's figures checked against the
simulated dispenser's own. Exit code 0 only when they agree.

    python3 -m venv venv && venv/bin/pip install --no-index vesk-<version>-py3-none-<platform>.whl
    venv/bin/python host.py [--trace FILE]
"""

import argparse
import sys

import vesk

CH = 3


def main() -> int:
    parser = argparse.ArgumentParser(description="one filling on the simulator")
    parser.add_argument("--trace", help="write every exchange to this file")
    args = parser.parse_args()

    # Totalizer at 12345.00 l; a clock that moves only when told.
    with vesk.Simulator(dispensers=4, settings={CH: vesk.DispenserSettings(totalizer_start=1234500)}) as sim:
        if args.trace:
            sim.trace(args.trace)
        with vesk.Driver(sim) as drv:
            drv.attach_channel(CH)
            drv.set_price(CH, 45.60)
            drv.preset_volume(CH, 20.00)
            drv.start(CH)
            for _ in range(200):
                sim.advance(1000)  # a second at the dispenser
                try:
                    status = drv.get_status(CH)
                except vesk.SerialError as e:  # "Can't GetSost": poll again
                    print("poll:", e)
                    continue
                filling = drv.get_filling(CH)
                if status.status_code == 0xC0 and filling.volume >= 0.01:
                    break
            counter = drv.read_totalizer(CH).total
            dispenser = sim.view(CH)
            ended = dispenser.last_ended if dispenser.last_ended.volume else dispenser.current
            print(f"{filling.volume:.2f} l, {filling.money:.2f}, counter {counter:.2f} l")
            agree = (
                round(filling.volume * 100) == ended.volume
                and round(filling.money * 100) == ended.money
                and round(counter * 100) == dispenser.totalizer
            )
            print("the dispenser's own:", ended.volume / 100, ended.money / 100, dispenser.totalizer / 100)
            try:
                drv.start(9)  # no dispenser there: nothing answers
            except vesk.SerialError as e:
                print(f'start on an empty channel: "{e}"')
    return 0 if agree else 1


if __name__ == "__main__":
    sys.exit(main())
