"""The microscope as a Python object: settings, scans, frames and images as
NumPy arrays with their acquisition records, the focus, lasers and export."""

from __future__ import annotations

import collections
import os
import socket
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Iterator, MutableMapping

import numpy as np

from kestrava.wire import Connection, block_array

SOCKET_NAME = "kestrava.sock"
TOKEN_NAME = "kestrava api token"


class ApiError(Exception):
    """An error reply of the server: `code` (such as "out_of_range", "busy")
    and the server's message."""

    def __init__(self, code: str, message: str) -> None:
        super().__init__(f"{code}: {message}")
        self.code = code
        self.message = message


@dataclass
class Image:
    """Channel images of one frame or stored section.

    `data` is channels x height x width (int16); `channels` names them
    ("PMT0", ...); `record` is the acquisition record (pixel sizes in um,
    Z position, times, mode, channels' gains ...)."""

    data: np.ndarray
    channels: list[str]
    record: dict[str, Any]
    section: int = 0

    def channel(self, name_or_index: str | int) -> np.ndarray:
        index = name_or_index if isinstance(name_or_index, int) else self.channels.index(name_or_index)
        return self.data[index]

    @property
    def pixel_size_um(self) -> tuple[float, float]:
        """(x, y) size of a pixel in micrometres."""
        return self.record["pixel_size_x_um"], self.record["pixel_size_y_um"]


@dataclass
class Frame(Image):
    """A frame pushed while a scan runs: which average of which section it is."""

    average: int = 1
    averages: int = 1
    complete: bool = True  # the last average of its section
    info: dict[str, Any] = field(default_factory=dict)


def default_settings_dir() -> Path:
    folder = os.environ.get("KESTRAVA_SETTINGS_DIR")
    if folder:
        return Path(folder)
    documents = os.environ.get("XDG_DOCUMENTS_DIR") or str(Path.home() / "Documents")
    return Path(documents) / "Kestrava"


def _image_of(body: dict[str, Any], blocks: list[bytes]) -> Image:
    arrays = [block_array(block, d) for block, d in zip(blocks, body["blocks"])]
    data = np.stack(arrays) if arrays else np.zeros((0, body["height"], body["width"]), np.int16)
    return Image(data, [d["channel"] for d in body["blocks"]], body["record"], body.get("section", 0))


class Settings(MutableMapping[str, Any]):
    """The scan settings by settings-file element ("NUMAVERAGES", "ENABLED1"...).
    Setting a value outside its limits raises ApiError("out_of_range")."""

    def __init__(self, scope: Microscope) -> None:
        self._scope = scope

    def __getitem__(self, name: str) -> Any:
        return self._scope.call("settings.get", names=[name])["values"][name]

    def __setitem__(self, name: str, value: Any) -> None:
        self.update({name: value})

    def __delitem__(self, name: str) -> None:
        raise TypeError("settings cannot be removed")

    def __iter__(self) -> Iterator[str]:
        return iter(self.values_now())

    def __len__(self) -> int:
        return len(self.values_now())

    def update(self, values: Any = (), /, **more: Any) -> None:  # type: ignore[override]
        """Changes several settings at once: all of them, or none when one is refused."""
        changes = dict(values, **more)
        self._scope.call("settings.set", values=changes)

    def values_now(self) -> dict[str, Any]:
        return self._scope.call("settings.get")["values"]

    def describe(self) -> list[dict[str, Any]]:
        """Each setting's type, default, limits and unit."""
        return self._scope.call("settings.describe")["keys"]


class Microscope:
    """A connection to a running `kestrava serve` or `kestrava --serve`."""

    def __init__(self, connection: Connection) -> None:
        self._connection = connection
        self._next_id = 1
        self._events: collections.deque[tuple[str, dict[str, Any], list[bytes]]] = collections.deque()
        self.settings = Settings(self)

    @classmethod
    def connect(
        cls,
        socket_path: str | os.PathLike[str] | None = None,
        token: str | None = None,
        *,
        settings_dir: str | os.PathLike[str] | None = None,
        port: int | None = None,
        timeout: float | None = 120.0,
    ) -> Microscope:
        """Connects to the server's socket in the settings folder (or `socket_path`,
        or loopback TCP `port`) and presents the token read from its token file."""
        folder = Path(settings_dir) if settings_dir else default_settings_dir()
        if token is None:
            token = (folder / TOKEN_NAME).read_text().strip()
        if port is not None:
            sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        else:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.settimeout(timeout)
            sock.connect(str(socket_path or folder / SOCKET_NAME))
        scope = cls(Connection(sock))
        try:
            scope.call("authenticate", token=token)
        except BaseException:
            scope.close()
            raise
        return scope

    def close(self) -> None:
        self._connection.close()

    def __enter__(self) -> Microscope:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    # ---- requests ----

    def call(self, method: str, **params: Any) -> dict[str, Any]:
        """Calls one method and returns its result (raises ApiError on an error reply)."""
        return self.call_with_blocks(method, **params)[0]

    def call_with_blocks(self, method: str, **params: Any) -> tuple[dict[str, Any], list[bytes]]:
        request_id = self._next_id
        self._next_id += 1
        self._connection.send({"id": request_id, "method": method, "params": params})
        while True:
            message, blocks = self._connection.receive()
            if "event" in message:
                self._events.append((message["event"], message["data"], blocks))
                continue
            if message.get("id") != request_id:
                continue  # a late reply to a wait given up on
            if "error" in message:
                raise ApiError(message["error"]["code"], message["error"]["message"])
            return message["result"], blocks

    # ---- the instrument ----

    def devices(self) -> dict[str, Any]:
        return self.call("devices")

    def state(self) -> dict[str, Any]:
        """"idle", "waiting" or "scanning", with progress, frame size and last outcome."""
        return self.call("scan.state")

    def scan(
        self,
        mode: str = "xy",
        *,
        hires: bool = False,
        zoom: str = "same",
        region: tuple[int, int, int, int] | None = None,
        averages: int | None = None,
        repeat: bool = False,
        wait: bool = False,
        overwrite: bool = False,
    ) -> dict[str, Any]:
        """Starts a scan: mode xy, xyz, xt or xz; zoom same, full, in (into
        `region` = left, top, right, bottom image pixels, inclusive) or out.
        With wait=True returns the outcome once it has ended. overwrite=True
        lets the scan replace a raw section file that holds the only copy of
        an acquisition whose export failed."""
        params: dict[str, Any] = {"mode": mode, "hires": hires, "zoom": zoom, "repeat": repeat}
        if overwrite:
            params["overwrite"] = True
        if region is not None:
            params["region"] = list(region)
        if averages is not None:
            params["averages"] = averages
        state = self.call("scan.start", **params)
        return self.wait("end") if wait else state

    def stop(self) -> dict[str, Any]:
        return self.call("scan.stop")

    def wait(self, what: str = "frame", timeout: float = 600.0) -> dict[str, Any]:
        """Waits for the next "frame", completed "section", or the scan's "end"."""
        return self.call("scan.wait", **{"for": what, "timeout_s": timeout})

    def frames(self, limit: int | None = None) -> Iterator[Frame]:
        """The frames of the running scan as they are acquired (each average of
        each section), until the scan ends or `limit` frames have come."""
        self.call("subscribe", events=["frame", "ended"], frames=True)
        count = 0
        try:
            if self.call("scan.state")["state"] == "idle" and not self._events:
                return  # nothing runs: no frame will come
            while limit is None or count < limit:
                event, data, blocks = self._next_event()
                if event == "ended":
                    return
                if event != "frame" or not blocks:
                    continue
                image = _image_of(data, blocks)
                count += 1
                yield Frame(image.data, image.channels, image.record, data["section"], data["average"],
                            data["averages"], data["complete"], data)
        finally:
            self.call("unsubscribe")

    def image(self, channel: int | None = None, section: int | None = None) -> Image:
        """The channel images of the frame on hand, or of a stored section of the
        last scan, with the acquisition record."""
        params: dict[str, Any] = {}
        if channel is not None:
            params["channel"] = channel
        if section is not None:
            params["section"] = section
        result, blocks = self.call_with_blocks("image", **params)
        return _image_of(result, blocks)

    @property
    def z(self) -> float:
        """The focus position (um)."""
        return self.call("z.get")["position_um"]

    def move_z(self, position_um: float, wait: bool = True, timeout: float = 30.0) -> float:
        """Moves the focus to an absolute position (um); by default waits until it is
        there, and raises ApiError ("failed") when the drive did not confirm the move."""
        self.call("z.move", position_um=position_um)
        deadline = time.monotonic() + timeout
        while wait and self.call("z.get")["busy"]:
            if time.monotonic() > deadline:
                raise TimeoutError("the focus did not reach its position")
            time.sleep(0.05)
        focus = self.call("z.get")
        if wait and focus.get("fault"):
            raise ApiError("failed", focus["fault"])
        return focus["position_um"]

    def lasers(self) -> list[dict[str, Any]]:
        return self.call("lasers.get")["lasers"]

    def set_laser(self, index: int, active: bool | None = None, intensity_percent: float | None = None) -> None:
        params: dict[str, Any] = {"index": index}
        if active is not None:
            params["active"] = active
        if intensity_percent is not None:
            params["intensity_percent"] = intensity_percent
        self.call("lasers.set", **params)

    def align(self, channel: int = 0) -> dict[str, Any]:
        """Measures the bidirectional phase delay from the last frame and takes it."""
        return self.call("align", channel=channel)

    def export(self, path: str | os.PathLike[str], overwrite: bool = False) -> list[str]:
        """Exports the last scan's sections as TIFF files; returns their names."""
        return self.call("export", out=str(path), overwrite=overwrite)["files"]

    def _next_event(self) -> tuple[str, dict[str, Any], list[bytes]]:
        if self._events:
            return self._events.popleft()
        message, blocks = self._connection.receive()
        if "event" not in message:
            return self._next_event()  # a late reply to a wait given up on
        return message["event"], message["data"], blocks
