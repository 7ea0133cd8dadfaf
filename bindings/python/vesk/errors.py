"""The exceptions of the driver and the simulator, one class per result code.

Every failure of a call arrives as a :class:`VeskError` carrying the library's message as text
(the operator's Russian messages intact: "Невозможно остановить ТРК") and the result code. A
failure that an exception inside one of the host's own callbacks caused (a :class:`Dispatcher`
method that raised) has that exception as its ``__cause__``.
"""

from __future__ import annotations

from typing import Callable, Dict, Optional, Type

from . import _native


class VeskError(Exception):
    """A call of the driver or the simulator failed."""

    def __init__(self, message: str, code: int = _native.VESK_E_FAILED) -> None:
        super().__init__(message)
        #: The library's message, e.g. "Can't Start".
        self.message = message
        #: The C interface's result code (VESK_E_*).
        self.code = code


class SerialError(VeskError):
    """An exchange with a dispenser failed; the message names the operation for the operator."""


class RangeError(VeskError, ValueError):
    """A channel, sub-channel or value out of range ("Range check error"); nothing was sent."""


class AbstractOperationError(VeskError):
    """A table position without an operation."""


class OperationFailedError(VeskError):
    """Any other failure: a callback of the host's that failed, a file not written, no memory."""


class ArgumentError(VeskError, ValueError):
    """An argument the library could not take (a closed driver, an unknown kind); nothing was done."""


_CLASSES: Dict[int, Type[VeskError]] = {
    _native.VESK_E_SERIAL: SerialError,
    _native.VESK_E_RANGE: RangeError,
    _native.VESK_E_ABSTRACT: AbstractOperationError,
    _native.VESK_E_FAILED: OperationFailedError,
    _native.VESK_E_ARGUMENT: ArgumentError,
}


def error_of(code: int, last_error: Callable[..., int]) -> VeskError:
    """The exception for a result code, with the message of this thread's last error."""
    return _CLASSES.get(code, VeskError)(_native.last_error(last_error), code)


def check(code: int, last_error: Callable[..., int], cause: Optional[BaseException] = None) -> None:
    """Raises the exception of a result code other than VESK_OK."""
    if code == _native.VESK_OK:
        return
    error = error_of(code, last_error)
    if cause is not None:
        raise error from cause
    raise error


class CallbackWarning(RuntimeWarning):
    """A host callback raised during a call that succeeded all the same (the driver ignores its
    port's failures in housekeeping, such as the mode sent when a driver is released)."""
