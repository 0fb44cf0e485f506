"""A live viewer: the frames of a repeated scan shown as they arrive, the
channels over each other in their colours (0 green, 1 red, 2 blue, 3 grey,
as the window's merged view), at the aspect of their pixel sizes. Frames
come on the client's callback thread and reach the GUI thread through a
queued signal; only the newest waits, so a slow screen skips frames rather
than falling behind. Debian's python3-pyqtgraph.

    python3 live_viewer.py                      # until the window is closed
    python3 live_viewer.py --frames 5 --screenshot view.png
"""

from __future__ import annotations

import argparse
import sys
import threading

import numpy as np
import numpy.typing as npt
import pyqtgraph as pg
from pyqtgraph.Qt import QtCore, QtWidgets

from kestrava import Frame, Microscope

# Red, green, blue weights of channels 0 to 3.
CHANNEL_COLOURS = np.array([[0, 1, 0], [1, 0, 0], [0, 0, 1], [1, 1, 1]], dtype=np.float32)


def merged_rgb(data: npt.NDArray[np.uint16]) -> npt.NDArray[np.uint8]:
    """Channels x height x width as one height x width x 3 image: each channel
    stretched from its 1st to its 99.5th percentile, in its colour, added."""
    rgb = np.zeros(data.shape[1:] + (3,), dtype=np.float32)
    for channel, image in enumerate(data[: len(CHANNEL_COLOURS)]):
        low, high = np.percentile(image, (1.0, 99.5))
        scaled = np.clip((image.astype(np.float32) - low) / max(float(high - low), 1.0), 0.0, 1.0)
        rgb += scaled[..., None] * CHANNEL_COLOURS[channel]
    merged: npt.NDArray[np.uint8] = (np.clip(rgb, 0.0, 1.0) * 255).astype(np.uint8)
    return merged


class FrameBridge(QtCore.QObject):
    """Carries the newest frame from the callback thread to the GUI thread."""

    arrived = QtCore.pyqtSignal()

    def __init__(self) -> None:
        super().__init__()
        self._lock = threading.Lock()
        self._frame: Frame | None = None

    def offer(self, frame: Frame) -> None:
        """On the callback thread: keeps the frame, replacing one not shown yet."""
        with self._lock:
            waiting, self._frame = self._frame is not None, frame
        if not waiting:
            self.arrived.emit()

    def take(self) -> Frame | None:
        """On the GUI thread: the newest frame, once."""
        with self._lock:
            frame, self._frame = self._frame, None
        return frame


class Viewer(QtWidgets.QMainWindow):
    """One view of the merged channels, in micrometres."""

    def __init__(self, frames_to_show: int | None, screenshot: str | None) -> None:
        super().__init__()
        self.setWindowTitle("Kestrava live")
        self.resize(800, 600)
        plot = pg.PlotWidget()
        plot.setAspectLocked(True)
        plot.invertY(True)  # row 0 at the top, as the window shows it
        plot.setLabel("bottom", "x", units="um")
        plot.setLabel("left", "y", units="um")
        self.image = pg.ImageItem(axisOrder="row-major")
        plot.addItem(self.image)
        self.setCentralWidget(plot)
        self.shown = 0
        self.frames_to_show = frames_to_show
        self.screenshot = screenshot
        self.bridge = FrameBridge()
        self.bridge.arrived.connect(self.show_newest, QtCore.Qt.ConnectionType.QueuedConnection)

    def show_newest(self) -> None:
        """Draws the newest frame; after the frames asked for, saves the screen and closes."""
        frame = self.bridge.take()
        if frame is None:
            return
        self.image.setImage(merged_rgb(frame.data), levels=(0, 255))
        height, width = frame.data.shape[1:]
        x_um, y_um = frame.pixel_size_um
        self.image.setRect(QtCore.QRectF(0.0, 0.0, width * x_um, height * y_um))
        self.shown += 1
        if self.frames_to_show is not None and self.shown >= self.frames_to_show:
            QtCore.QTimer.singleShot(200, self.finish)

    def finish(self) -> None:
        """Saves what the screen shows of the window, if asked, and closes it."""
        if self.screenshot:
            screen = QtWidgets.QApplication.primaryScreen()
            assert screen is not None
            screen.grabWindow(int(self.winId())).save(self.screenshot)
        self.close()


def main() -> int:
    """Shows a repeated XY scan until the window closes (or the frames asked for have been shown)."""
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, help="close after showing this many frames")
    parser.add_argument("--screenshot", help="save the window as this PNG file before closing")
    options = parser.parse_args()
    app = pg.mkQApp("Kestrava live")
    viewer = Viewer(options.frames, options.screenshot)
    viewer.show()
    # Frames are only drawn, never iterated: no more than one is held.
    with Microscope.connect() as scope, scope.scan("xy", repeat=True, on_frame=viewer.bridge.offer, buffer_bytes=0):
        app.exec()
    return 0


if __name__ == "__main__":
    sys.exit(main())
