"""Frames delivered to Python clients of `kestrava serve --simulate` on the
real clock: a repeated hi-res scan of 4 channels at the board's fastest rate
(2 MS/s per channel), followed by 1 and by 4 clients at once, each with an
on_frame callback.

Printed as ratios against what the engine produced in the same run: frames
and bytes delivered per client over frames and bytes stored, and the time
from a frame's announcement (a bare event line to a client that takes no
images, sent as the frame is stored, read on a thread of this process) to
the callback, over the frame time. The frame size is the one whose pixels
the board clocks at 2 MS/s: 2000 pixels a line at the mirrors' fastest line
rate.

    PYTHONPATH=python /usr/bin/python3 bench/remote/python_clients.py build/bin/kestrava [seconds]
"""

from __future__ import annotations

import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from kestrava import Frame, Microscope


class Announcements:
    """A bare client: the arrival time of each frame event, no images."""

    def __init__(self, folder: Path) -> None:
        self.times: list[float] = []
        self._sock = socket.socket(socket.AF_UNIX)
        self._sock.connect(str(folder / "kestrava.sock"))
        token = (folder / "kestrava api token").read_text().strip()
        self._sock.sendall(json.dumps({"id": 1, "method": "authenticate", "params": {"token": token}}).encode() +
                           b"\n" + b'{"id": 2, "method": "subscribe", "params": {"events": ["frame"]}}\n')
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self) -> None:
        buffer = b""
        while chunk := self._receive():
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                if line.startswith(b'{"data"') or b'"event"' in line[:20]:
                    self.times.append(time.monotonic())

    def _receive(self) -> bytes:
        try:
            return self._sock.recv(65536)
        except OSError:
            return b""

    def close(self) -> None:
        self._sock.shutdown(socket.SHUT_RDWR)
        self._thread.join(timeout=5)
        self._sock.close()


class Follower:
    """One client's callback: when each frame came and how many bytes, and the frames lost."""

    def __init__(self) -> None:
        self.times: list[float] = []
        self.bytes = 0
        self.skipped = 0

    def __call__(self, frame: Frame) -> None:
        self.times.append(time.monotonic())
        self.bytes += frame.data.nbytes
        self.skipped += frame.skipped


def follow(folder: Path, clients: int, seconds: float) -> None:
    """Client 0 starts a repeated scan, the others observe it; each counts its frames in a callback."""
    scopes = [Microscope.connect(settings_dir=folder) for _ in range(clients)]
    followers = [Follower() for _ in scopes]
    for scope, follower in zip(scopes, followers):
        scope.on_frame(follower)
    marks = Announcements(folder)
    time.sleep(0.3)
    run = scopes[0].scan("xy", repeat=True, buffer_bytes=0)
    watchers = [scope.observe(buffer_bytes=0) for scope in scopes[1:]]
    time.sleep(seconds)
    run.stop()
    for watched in [run, *watchers]:
        watched.wait()
    time.sleep(0.3)
    marks.close()
    state = scopes[0].state()
    frame_bytes = state.width * state.height * len(state.channels) * 2
    # Observers begin at the frame after the one being scanned when they subscribed.
    produced = len(marks.times)
    span = marks.times[-1] - marks.times[0]
    frame_time = span / (produced - 1)
    print(f"{clients} client(s): {state.width} x {state.height} x {len(state.channels)} channels, "
          f"engine stored {produced} frames, {1 / frame_time:.2f} frames/s, {frame_bytes / frame_time / 1e6:.1f} MB/s")
    for n, follower in enumerate(followers):
        got = len(follower.times)
        line = (f"  client {n}: frames delivered / stored {got / produced:.3f}, bytes delivered / stored "
                f"{follower.bytes / (produced * frame_bytes):.3f}, skipped {follower.skipped}")
        if follower.skipped == 0 and got:
            delays = sorted(t - m for t, m in zip(follower.times, marks.times[produced - got:]))
            p99 = delays[min(int(len(delays) * 0.99), len(delays) - 1)]
            median = statistics.median(delays)
            line += (f"; announcement to callback median {median * 1e3:.1f} ms ({median / frame_time:.3f} of a "
                     f"frame), p99 {p99 * 1e3:.1f} ms ({p99 / frame_time:.3f})")
        print(line)
    for scope in scopes:
        scope.close()


def main() -> None:
    program = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    folder = Path(tempfile.mkdtemp(prefix="bench-clients-"))
    env = dict(os.environ, KESTRAVA_SETTINGS_DIR=str(folder), KESTRAVA_SIM_CLOCK="real")
    server = subprocess.Popen([program, "serve", "--simulate", "--defaults"], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    try:
        assert server.stdout is not None
        server.stdout.readline()
        server.stdout.readline()
        with Microscope.connect(settings_dir=folder) as scope:
            # 2000 pixels a line at the mirrors' fastest line rate: 0.5 us a pixel.
            scope.settings.update(NUMPMTS=4, ENABLED0=True, ENABLED1=True, ENABLED2=True, ENABLED3=True,
                                  FASTFRAMEWIDTH=2000, FASTFRAMEHEIGHT=250, MAXSCANRATE=500, NUMAVERAGES=1,
                                  MINPIXELDWELLTIME=5e-7)
        follow(folder, 1, seconds)
        follow(folder, 4, seconds)
    finally:
        server.terminate()
        server.wait(timeout=30)


if __name__ == "__main__":
    main()
