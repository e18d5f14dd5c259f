"""The DSP board behind board_shim.cpp: it records what it is sent, keeps registers and flash, and fails on request."""

import socket
import struct
import threading
from pathlib import Path

READ, WRITE = 0x80000000, 0xC0000000
BUSY, NO_DATA = -16, -61

_SPI_MESSAGE = 0x40206B00
_TRANSFER = struct.Struct("<QQIIHBBBBxx")
_SETTINGS = [
    (0x40016B01, 3),
    (0x80016B01, 3),
    (0x40016B03, 32),
    (0x80016B03, 32),
    (0x40046B04, 200000),
    (0x80046B04, 200000),
]
_FLASH_BLOCK, _FLASH_SELECT = 0x30, 0x31


class Fault(Exception):
    """Raised by a hook to make the ioctl fail. Without an errno it transfers nothing instead."""

    def __init__(self, errno=0):
        self.errno = errno


def serve(node, handle):
    """Calls `handle` with each connection to the device node, on a thread."""
    path = Path("/run/board", node)
    path.parent.mkdir(parents=True, exist_ok=True)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    listener.bind(str(path))
    listener.listen()

    def accept():
        while True:
            with listener.accept()[0] as connection:
                handle(connection)

    threading.Thread(target=accept, daemon=True).start()


def answer_ioctl(connection, result, errno=0, output=b""):
    connection.send(struct.pack("<ii", result, errno) + output)


class Dsp:
    """`hooks` maps a command word to a function from the words sent to the answer from word 2 on, or to None for
    the ordinary answer."""

    def __init__(self):
        self.exchanges = []
        self.registers = {}
        self.flash = bytearray(b"\x55" * 0x100000)
        self.hooks = {}
        self.failing_setting = None  # the index of the configuration step that is refused
        serve("spidev2.1", self._converse)

    def _converse(self, connection):
        settings = []
        while message := connection.recv(1 << 16):
            request, payload = int.from_bytes(message[:4], "little"), message[4:]
            try:
                if request == _SPI_MESSAGE:
                    assert settings == _SETTINGS[: len(settings)]
                    output = self._transfer(payload)
                    answer_ioctl(connection, len(output), output=output)
                elif len(settings) == self.failing_setting:
                    raise Fault(errno=22)
                else:
                    settings.append((request, int.from_bytes(payload, "little")))
                    answer_ioctl(connection, 0, output=payload)
            except Fault as fault:
                answer_ioctl(connection, -1 if fault.errno else 0, fault.errno)

    def _transfer(self, payload):
        _tx, _rx, length, *line = _TRANSFER.unpack_from(payload)
        assert line == [200000, 0, 32, 0, 1, 1]
        words = list(struct.unpack_from(f"<{length // 4}I", payload, _TRANSFER.size))
        self.exchanges.append(words)
        data = self.hooks.get(words[0], lambda _: None)(words)
        answer = [0, 7, *(self._act(words) if data is None else data)] + [0] * len(words)
        return struct.pack(f"<{len(words)}I", *(word & 0xFFFFFFFF for word in answer[: len(words)]))

    def _act(self, words):
        command, argument, code = words[0], words[1], words[0] & 0xFF
        if command == WRITE | _FLASH_SELECT:
            self.flash[argument << 16 : argument + 1 << 16] = b"\xff" * 0x10000
        elif command == WRITE | _FLASH_BLOCK:
            self.flash[argument : argument + 128] = bytes(words[2:])
        elif command == READ | _FLASH_BLOCK:
            return self.flash[argument : argument + 128]
        elif command == WRITE | code:
            self.registers[code] = argument
            return [argument]
        elif code != _FLASH_SELECT:
            return [self.registers.get(code, 0)]
        return []
