"""The live viewer example under a virtual X server against `kestrava serve
--simulate`: a screenshot of its window shows the specimen, each channel in
its colour, at the aspect of the pixel sizes (a fast frame of 200 x 50
pixels covers a square field)."""

from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np
from PyQt6.QtGui import QImage

from serve_fixture import ServedMicroscope

VIEWER = Path(__file__).resolve().parents[2] / "python" / "examples" / "live_viewer.py"


def screenshot_pixels(path: Path) -> np.ndarray:
    """Height x width x (r, g, b) of a PNG file."""
    image = QImage(str(path)).convertToFormat(QImage.Format.Format_RGB888)
    assert not image.isNull(), path
    row_bytes = image.bytesPerLine()
    data = np.frombuffer(image.constBits().asstring(row_bytes * image.height()), dtype=np.uint8)
    return data.reshape(image.height(), row_bytes)[:, : image.width() * 3].reshape(image.height(), image.width(), 3)


class LiveViewerTest(unittest.TestCase):
    def test_the_viewer_draws_the_specimen_in_the_channel_colours_at_its_aspect(self) -> None:
        server = ServedMicroscope()
        try:
            with server.connect() as scope:
                scope.settings.update(FASTFRAMEWIDTH=200, FASTFRAMEHEIGHT=50, NUMAVERAGES=1)
            shot = Path(tempfile.mkdtemp(prefix="viewer-", dir=os.environ.get("KESTRAVA_TEST_ROOT"))) / "view.png"
            env = dict(os.environ, KESTRAVA_SETTINGS_DIR=str(server.folder))
            env.pop("QT_QPA_PLATFORM", None)  # the X server's screen, not an offscreen one
            done = subprocess.run([sys.executable, str(VIEWER), "--frames", "3", "--screenshot", str(shot)], env=env,
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
        finally:
            server.stop()
        rgb = screenshot_pixels(shot).astype(int)
        red, green = rgb[..., 0], rgb[..., 1]
        # Channel 0's beads in green, channel 1's grid in red.
        self.assertGreater(int(((green > 150) & (red < 100)).sum()), 50)
        self.assertGreater(int(((red > 150) & (green < 100)).sum()), 50)
        coloured = np.argwhere(rgb.max(axis=2) - rgb.min(axis=2) > 60)  # not the grey axes
        (top, left), (bottom, right) = coloured.min(axis=0), coloured.max(axis=0)
        self.assertAlmostEqual((right - left) / (bottom - top), 1.0, delta=0.15)


if __name__ == "__main__":
    unittest.main()
