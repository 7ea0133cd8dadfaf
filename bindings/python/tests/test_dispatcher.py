"""A host that owns its line: a Dispatcher subclass, and what happens when its methods raise."""

from __future__ import annotations

from typing import List, Optional, Tuple

import pytest

import vesk

IDLE = bytes.fromhex("03 00 00 00 00 00 10 00 01 07 45")  # channel 3 idle, auxiliary reading 0.745


class Line(vesk.Dispatcher):
    """A line with an idle dispenser on every channel; it notes what crosses it."""

    def __init__(self) -> None:
        self.sent: List[Tuple[int, bytes]] = []
        self.configured: List[Tuple[int, int, int]] = []
        self.verdicts: List[int] = []
        self.fail: Optional[BaseException] = None  # raised by the next exchange

    def exchange(self, ch: int, data: bytes, wait: int, reply_max: int) -> Optional[bytes]:
        if self.fail is not None:
            fail, self.fail = self.fail, None
            raise fail
        self.sent.append((ch, data))
        return IDLE if reply_max else None

    def reply_state(self, ch: int, state: int) -> None:
        self.verdicts.append(state)

    def configure_line(self, ch: int, kind: int, params: int) -> None:
        self.configured.append((ch, kind, params))


def test_the_driver_runs_on_the_hosts_line() -> None:
    line = Line()
    with vesk.Driver(line) as drv:
        drv.attach_channel(3)
        drv.preset_volume(3, 20.00)
        status = drv.get_status(3)
        assert (status.status_code, drv.get_aux_reading(3)) == (0xC0, pytest.approx(0.745))
    assert line.configured == [(3, 67, 0x01001E00)]
    assert line.verdicts == [1]
    assert line.sent[-6:] == [
        (3, bytes.fromhex("40 03 24 05 06 07")),
        (3, b""),  # the poll's read
        *[(1, b"\x30"), (1, b"\x70"), (3, b"\x30"), (3, b"\x70")],  # the release: mode 0 to channels 1 and 3
    ]


def test_an_exchange_that_raises_fails_the_operation() -> None:
    # The callback answers as one that failed; the driver raises its own error for the operation,
    # and the host's exception is its cause. The driver carries on.
    line = Line()
    with vesk.Driver(line) as drv:
        line.fail = OSError("port closed")
        with pytest.raises(vesk.SerialError, match="^Can't Start$") as caught:
            drv.start(3)
        assert isinstance(caught.value.__cause__, OSError)
        drv.start(3)
        line.fail = vesk.ExchangeFailed(2)  # a failed exchange, as a host reports one
        with pytest.raises(vesk.SerialError, match="^Невозможно остановить ТРК$") as caught:
            drv.stop(3)
        assert caught.value.__cause__ is None


def test_a_line_setup_that_raises_fails_the_attach() -> None:
    class Broken(Line):
        def configure_line(self, ch: int, kind: int, params: int) -> None:
            raise RuntimeError("no such port")

    line = Broken()
    with vesk.Driver(line) as drv:
        with pytest.raises(vesk.OperationFailedError) as caught:
            drv.attach_channel(3)
    assert str(caught.value) == "vesk_attach_channel: the port's configure_line callback failed (-1)"
    assert isinstance(caught.value.__cause__, RuntimeError)
    assert line.sent == [(1, b"\x30"), (1, b"\x70"), (3, b"\x30"), (3, b"\x70")]  # nothing sent before


@pytest.mark.parametrize("reply", [b"", None, b"\x03\x00\x00"], ids=["empty", "none", "4 bytes or fewer"])
def test_a_read_without_a_usable_reply(reply: Optional[bytes]) -> None:
    class Mute(Line):
        def exchange(self, ch: int, data: bytes, wait: int, reply_max: int) -> Optional[bytes]:
            return reply if reply_max else None

    with vesk.Driver(Mute()) as drv:
        with pytest.raises(vesk.SerialError, match="^Can't GetSost$"):
            drv.get_status(3)


def test_a_link_down_keeps_the_poll_from_decoding() -> None:
    class Down(Line):
        def link_state(self, ch: int) -> int:
            return 0

    with vesk.Driver(Down()) as drv:
        assert drv.get_status(3).trailer_code == 0  # 0xC0, nothing of the reply decoded
        assert drv.get_link_state(3) == 0


def test_a_raise_during_the_release_is_a_warning() -> None:
    # The release sends mode 0 and ignores its port's failures: nothing to raise, so it warns.
    line = Line()
    drv = vesk.Driver(line)
    line.fail = ValueError("unplugged")
    with pytest.warns(vesk.CallbackWarning, match="unplugged"):
        drv.close()
    assert drv.closed


def test_keyboard_interrupt_in_a_callback_passes_on() -> None:
    line = Line()
    with vesk.Driver(line) as drv:
        line.fail = KeyboardInterrupt()
        with pytest.raises(KeyboardInterrupt):
            drv.start(3)
        drv.start(3)


def test_a_reply_of_the_wrong_type_fails_the_read() -> None:
    class Wrong(Line):
        def exchange(self, ch: int, data: bytes, wait: int, reply_max: int) -> Optional[bytes]:
            return 5 if reply_max else None  # type: ignore[return-value]

    with vesk.Driver(Wrong()) as drv:
        with pytest.raises(vesk.SerialError) as caught:
            drv.get_status(3)
        assert isinstance(caught.value.__cause__, TypeError)
