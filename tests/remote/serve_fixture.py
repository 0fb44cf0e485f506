"""The program run as a user runs it: `kestrava serve --simulate` in a private
settings folder, and independent readers of what it writes (the raw section
file by its documented layout, TIFF files through libtiff)."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import struct
import subprocess
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

import numpy as np

from kestrava import Microscope


class ServedMicroscope:
    def __init__(self, *options: str, clock: str = "virtual:0.1") -> None:
        root = os.environ.get("KESTRAVA_TEST_ROOT", tempfile.gettempdir())
        os.makedirs(root, exist_ok=True)
        self.folder = Path(tempfile.mkdtemp(prefix="remote-", dir=root))
        self.env = dict(os.environ, KESTRAVA_SETTINGS_DIR=str(self.folder), KESTRAVA_SIM_CLOCK=clock,
                        KESTRAVA_SIM_SEED="3")
        self.process = subprocess.Popen(self.command(*options), env=self.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = self.process.stdout.readline()
        if not first.startswith("serving: "):
            self.process.kill()
            raise RuntimeError("the server did not start: " + first + self.process.stderr.read())
        self.socket_path = first.split(": ", 1)[1].strip()
        self.tcp_port: int | None = None
        line = self.process.stdout.readline()
        if line.startswith("serving: 127.0.0.1:"):
            self.tcp_port = int(line.rsplit(":", 1)[1])
            line = self.process.stdout.readline()
        self.token_path = line.split(": ", 1)[1].strip()

    @staticmethod
    def command(*options: str) -> list[str]:
        return [os.environ["KESTRAVA_PROGRAM"], "serve", "--simulate", *options]

    def connect(self) -> Microscope:
        return Microscope.connect(settings_dir=self.folder)

    def connect_tcp(self) -> Microscope:
        return Microscope.connect(settings_dir=self.folder, port=self.tcp_port)

    def stop(self) -> int:
        self.process.terminate()
        try:
            return self.process.wait(timeout=30)
        finally:
            self.process.stdout.close()
            self.process.stderr.close()


def read_raw_section(path: Path, section: int) -> np.ndarray:
    """Channels x height x width of one section of the raw section file."""
    with open(path, "rb") as raw:
        header = raw.read(20)
        _, channels, width, height, _ = struct.unpack("<5i", header)
        pixels = width * height
        raw.seek(4828 + section * channels * pixels * 2)
        data = np.frombuffer(raw.read(channels * pixels * 2), dtype="<i2")
    return data.reshape(channels, height, width)


_tiff = ctypes.CDLL(ctypes.util.find_library("tiff") or "libtiff.so.6")
_tiff.TIFFOpen.restype = ctypes.c_void_p
_tiff.TIFFOpen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_tiff.TIFFClose.argtypes = [ctypes.c_void_p]
_tiff.TIFFReadDirectory.argtypes = [ctypes.c_void_p]
_tiff.TIFFReadScanline.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint16]
_tiff.TIFFGetField.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p]


def read_tiff_pages(path: str) -> tuple[list[np.ndarray], str]:
    """Every page of a 16-bit TIFF file through libtiff, and the first page's description."""
    handle = _tiff.TIFFOpen(path.encode(), b"r")
    if not handle:
        raise OSError("libtiff cannot open " + path)
    pages, description = [], ""
    try:
        while True:
            width, height = ctypes.c_uint32(), ctypes.c_uint32()
            _tiff.TIFFGetField(handle, 256, ctypes.byref(width))
            _tiff.TIFFGetField(handle, 257, ctypes.byref(height))
            if not pages:
                text = ctypes.c_char_p()
                if _tiff.TIFFGetField(handle, 270, ctypes.byref(text)) and text.value:
                    description = text.value.decode()
            page = np.zeros((height.value, width.value), dtype=np.int16)
            for row in range(height.value):
                if _tiff.TIFFReadScanline(handle, page[row].ctypes.data, row, 0) < 0:
                    raise OSError(f"libtiff cannot read row {row} of {path}")
            pages.append(page)
            if not _tiff.TIFFReadDirectory(handle):
                break
    finally:
        _tiff.TIFFClose(handle)
    return pages, description


def ome_pixel_sizes(description: str) -> tuple[float, float]:
    pixels = next(e for e in ET.fromstring(description).iter() if e.tag.endswith("Pixels"))
    return float(pixels.get("PhysicalSizeX")), float(pixels.get("PhysicalSizeY"))


def check_zoomed_hires_stack(scope: Microscope, folder: Path, started=lambda: None) -> None:
    """Hi-res, a zoom into a region, a stack of 5 frames: each frame as the
    client received it equals its section in the raw file and in the exported
    TIFF, and the pixel sizes in the records and files equal the program's."""
    scope.settings.update(HRFRAMEWIDTH=300, NUMAVERAGES=1, NUMZSECTIONS=5, NUMPIXELSPERZSTEP=2)
    assert scope.scan("xy", hires=True, wait=True)["end"] == "completed"
    scope.scan("xyz", hires=True, zoom="in", region=(40, 60, 199, 219))
    started()
    frames = list(scope.frames())
    outcome = scope.wait("end")
    assert outcome["end"] == "completed", outcome
    assert [f.section for f in frames] == [0, 1, 2, 3, 4], [f.section for f in frames]

    files = scope.export(folder / "stack.tif")
    assert len(files) == len(frames[0].channels), files
    tiff = [read_tiff_pages(name) for name in files]
    state = scope.state()
    for frame in frames:
        raw = read_raw_section(folder / "kestrava.raw", frame.section)
        assert frame.data.shape == (2, 300, 300), frame.data.shape
        assert np.array_equal(frame.data, raw), f"section {frame.section}: frame != raw file"
        assert np.array_equal(scope.image(section=frame.section).data, raw), f"section {frame.section}: image()"
        for ch in range(len(frame.channels)):
            assert np.array_equal(frame.data[ch], tiff[ch][0][frame.section]), f"section {frame.section} ch {ch}"
        assert frame.pixel_size_um == (state["pixel_size_x_um"], state["pixel_size_y_um"]), frame.record
    # The zoom made the pixels smaller than the full field's.
    assert state["pixel_size_x_um"] < 2000 / 300, state
    for pages, description in tiff:
        assert len(pages) == 5
        x, y = ome_pixel_sizes(description)
        assert abs(x - state["pixel_size_x_um"]) < 1e-9 and abs(y - state["pixel_size_y_um"]) < 1e-9, (x, y)
    depths = [scope.image(section=k).record["z_position_um"] for k in range(5)]
    assert all(b > a for a, b in zip(depths, depths[1:])), depths
