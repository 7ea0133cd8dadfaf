"""What the driver and the simulator share: a handle of the library's, released exactly once,
and closed at the interpreter's exit when the host has left it open."""

from __future__ import annotations

import atexit
import threading
import weakref
from typing import Any, List, Optional, TypeVar

from . import _native
from .errors import ArgumentError

Self = TypeVar("Self", bound="Owned")


class Owned:
    """A library object behind a handle: released by :meth:`close` (any number of times), at the
    end of a ``with`` block, when collected unclosed, or at the interpreter's exit. A subclass
    sets the handle once made (then :func:`register`) and closes it in ``close``."""

    _what = "object"
    _handle: Optional[int] = None  # a half-made object's finaliser finds nothing to release
    #: Closed at the exit in this order: drivers (0) before simulators (1), whose port they use.
    _exit_order = 0

    def __init__(self) -> None:
        self._lock = threading.Lock()

    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> None:
        raise NotImplementedError

    def _finalize(self) -> None:
        """What collection does to an object left open: close it."""
        self.close()

    def _live(self) -> int:
        handle = self._handle
        if handle is None:
            raise ArgumentError(f"the {self._what} is closed", _native.VESK_E_ARGUMENT)
        return handle

    def __enter__(self: Self) -> Self:
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self._finalize()
        except Exception:
            pass


# The objects still open, for the exit: the collector's order at the interpreter's end is
# anyone's, and by then the modules a release needs may be half torn down.
_open_lock = threading.Lock()
_open: "weakref.WeakSet[Owned]" = weakref.WeakSet()


def register(owned: Owned) -> None:
    with _open_lock:
        _open.add(owned)


def unregister(owned: Owned) -> None:
    with _open_lock:
        _open.discard(owned)


@atexit.register
def _close_what_is_open() -> None:
    with _open_lock:
        left: List[Owned] = sorted(_open, key=lambda o: o._exit_order)
    for owned in left:
        try:
            owned.close()
        except Exception:
            pass
