"""What the driver and the simulator share: a handle of the library's, released exactly once."""

from __future__ import annotations

import threading
from typing import Any, Optional, TypeVar

from . import _native
from .errors import ArgumentError

Self = TypeVar("Self", bound="Owned")


class Owned:
    """A library object behind a handle: released by :meth:`close` (any number of times), at the
    end of a ``with`` block, or when collected unclosed. A subclass sets the handle once made and
    releases it in ``_release``."""

    _what = "object"
    _handle: Optional[int] = None  # a half-made object's finaliser finds nothing to release

    def __init__(self) -> None:
        self._lock = threading.Lock()

    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> None:
        with self._lock:
            handle, self._handle = self._handle, None
        if handle is not None:
            self._release(handle)

    def _release(self, handle: int) -> None:
        raise NotImplementedError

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
            self.close()
        except Exception:
            pass
