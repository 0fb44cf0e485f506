"""The wire form of the API: JSON lines, each image block after its line as an
8-byte little-endian length and that many bytes."""

from __future__ import annotations

import json
import socket
import struct
from typing import Any

import numpy as np
import numpy.typing as npt

MAX_LINE = 64 << 20  # replies carry no images inline; this only guards a broken peer


class Connection:
    """A socket that reads whole messages: a JSON line and the blocks it announces."""

    def __init__(self, sock: socket.socket) -> None:
        self._sock = sock
        self._buffer = bytearray()

    def send(self, message: dict[str, Any]) -> None:
        """Sends one message as a JSON line."""
        self._sock.sendall(json.dumps(message).encode() + b"\n")

    def receive(self) -> tuple[dict[str, Any], list[bytes]]:
        """The next message and the image blocks it announces (waits for them)."""
        line = self._read_line()
        message = json.loads(line)
        body = message.get("result") if "result" in message else message.get("data")
        blocks: list[bytes] = []
        if isinstance(body, dict):
            for _ in body.get("blocks", []):
                (size,) = struct.unpack("<Q", self._read_exactly(8))
                blocks.append(self._read_exactly(size))
        return message, blocks

    def close(self) -> None:
        """Closes the socket; a receive waiting on it ends with an error."""
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass  # not connected any more
        self._sock.close()

    def _fill(self) -> None:
        chunk = self._sock.recv(1 << 20)
        if not chunk:
            raise ConnectionError("the server closed the connection")
        self._buffer += chunk

    def _read_line(self) -> bytes:
        while True:
            end = self._buffer.find(b"\n")
            if end >= 0:
                line = bytes(self._buffer[:end])
                del self._buffer[: end + 1]
                return line
            if len(self._buffer) > MAX_LINE:
                raise ConnectionError("the server sent a line without an end")
            self._fill()

    def _read_exactly(self, size: int) -> bytes:
        if len(self._buffer) >= size:
            data = bytes(self._buffer[:size])
            del self._buffer[:size]
            return data
        out = bytearray(size)
        view = memoryview(out)
        have = len(self._buffer)
        view[:have] = self._buffer
        self._buffer.clear()
        while have < size:
            got = self._sock.recv_into(view[have:], size - have)
            if got == 0:
                raise ConnectionError("the server closed the connection inside an image")
            have += got
        return bytes(out)


def block_array(block: bytes, description: dict[str, Any]) -> npt.NDArray[np.uint16]:
    """One image block as a height x width array of unsigned 16-bit values:
    the server sends no negative value (they are stored as 0), so the values
    are those of the raw section file and of every exported file."""
    return np.frombuffer(block, dtype="<u2").reshape(description["height"], description["width"])
