"""VESK, the VESK-01 dispenser driver, for Python hosts and test rigs.

A thin layer over the driver's C interface (VESKC) and the simulator's (VESKSim), on ctypes::

    import vesk

    with vesk.Simulator(dispensers=4) as sim, vesk.Driver(sim) as drv:
        drv.attach_channel(3)
        drv.set_price(3, 45.60)
        drv.preset_volume(3, 20.00)
        drv.start(3)
        while True:
            sim.advance(1000)                  # a second at the dispenser
            status = drv.get_status(3)
            filling = drv.get_filling(3)
            if status.status_code == 0xC0 and filling.volume >= 0.01:
                break
        print(filling.volume, filling.money)   # 20.0 912.0
        print(sim.view(3).current.volume)      # 2000 (hundredths of a litre)

A host that owns its serial line subclasses :class:`Dispatcher`. Failures raise
:class:`VeskError` subclasses with the driver's message. The libraries come with the wheel;
``VESK_LIBRARY_DIR`` names a directory of installed ones to use instead. The host guide,
section "Python", has the rest.
"""

from .driver import (
    MODE_SETTING,
    Dispatcher,
    DispenserStatus,
    Driver,
    ExchangeFailed,
    Filling,
    ShortStatus,
    Totalizer,
    version,
)
from .errors import (
    AbstractOperationError,
    ArgumentError,
    CallbackWarning,
    OperationFailedError,
    RangeError,
    SerialError,
    VeskError,
)
from .simulator import (
    DispenserFilling,
    DispenserSettings,
    DispenserView,
    Fault,
    LineStats,
    Phase,
    PresetKind,
    Simulator,
)

try:
    from ._version import __version__
except ImportError:  # the source tree, not a build
    __version__ = "0+unknown"

__all__ = [
    "MODE_SETTING",
    "AbstractOperationError",
    "ArgumentError",
    "CallbackWarning",
    "Dispatcher",
    "DispenserFilling",
    "DispenserSettings",
    "DispenserStatus",
    "DispenserView",
    "Driver",
    "ExchangeFailed",
    "Fault",
    "Filling",
    "LineStats",
    "OperationFailedError",
    "Phase",
    "PresetKind",
    "RangeError",
    "SerialError",
    "ShortStatus",
    "Simulator",
    "Totalizer",
    "VeskError",
    "version",
]
