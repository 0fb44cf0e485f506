"""Runs as a Python user follows them against `kestrava serve --simulate`:
every frame from the first however late it is read, callbacks in order on
the client's own thread, a reader that falls behind told how many frames it
lost, and a missing server named with how to start one."""

from __future__ import annotations

import socket
import tempfile
import threading
import unittest
import warnings
from pathlib import Path

from kestrava import ApiError, FramesSkipped, Microscope, ServerNotRunning
from serve_fixture import ServedMicroscope, read_raw_section

import numpy as np
import zarr


class ServeRunsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.server = ServedMicroscope()
        cls.scope = cls.server.connect()
        cls.scope.settings.update(NUMAVERAGES=1, FASTFRAMEWIDTH=200, FASTFRAMEHEIGHT=50, NUMPIXELSPERZSTEP=2)

    @classmethod
    def tearDownClass(cls) -> None:
        cls.scope.close()
        cls.server.stop()

    def tearDown(self) -> None:
        if self.scope.state().state != "idle":
            self.scope.stop()

    def test_an_iteration_begun_after_the_end_still_gets_every_frame(self) -> None:
        self.scope.settings.update(NUMZSECTIONS=4)
        run = self.scope.scan("xyz", averages=2)
        self.assertEqual(run.wait().end, "completed")
        frames = list(run)
        self.assertEqual([(f.section, f.average) for f in frames],
                         [(s, a) for s in range(4) for a in (1, 2)])
        self.assertEqual([f.skipped for f in frames], [0] * 8)
        for frame in frames:
            if frame.complete:
                raw = read_raw_section(self.server.folder / "kestrava.raw", frame.section)
                self.assertEqual(frame.data.dtype, np.uint16)
                self.assertTrue(np.array_equal(frame.data, raw), f"section {frame.section}")

    def test_an_export_to_an_ome_zarr_store_holds_every_section_as_the_raw_file(self) -> None:
        self.scope.settings.update(NUMZSECTIONS=3)
        self.assertEqual(self.scope.scan("xyz", wait=True).end, "completed")
        store = self.server.folder / "stack.ome.zarr"
        self.assertEqual(self.scope.export(store), [str(store)])
        group = zarr.open_group(str(store), mode="r")
        self.assertEqual([a["name"] for a in group.attrs["multiscales"][0]["axes"]], ["c", "z", "y", "x"])
        level = group["0"]
        self.assertEqual(level.dtype, np.uint16)
        for section in range(3):
            raw = read_raw_section(self.server.folder / "kestrava.raw", section)
            self.assertTrue(np.array_equal(level[:, section], raw), f"section {section}")

    def test_callbacks_come_once_per_event_in_order_on_the_clients_thread(self) -> None:
        self.scope.settings.update(NUMZSECTIONS=3)
        seen: list[tuple[str, object]] = []
        threads: set[str] = set()
        states: list[str] = []

        def frame(f) -> None:  # type: ignore[no-untyped-def]
            seen.append(("frame", (f.section, f.average)))
            threads.add(threading.current_thread().name)
            states.append(self.scope.state().state)  # a callback may call the microscope

        registered: list[int] = []
        handler = self.scope.on_frame(lambda f: registered.append(f.section))
        try:
            outcome = self.scope.scan("xyz", averages=2, wait=True, on_frame=frame,
                                      on_section=lambda f: seen.append(("section", f.section)),
                                      on_end=lambda o: seen.append(("end", o.end)))
        finally:
            self.scope._handlers.on_frame.remove(handler)
        self.assertEqual(outcome.end, "completed")
        expected: list[tuple[str, object]] = []
        for s in range(3):
            expected += [("frame", (s, 1)), ("frame", (s, 2)), ("section", s)]
        self.assertEqual(seen, expected + [("end", "completed")])
        self.assertEqual(registered, [0, 0, 1, 1, 2, 2])
        self.assertEqual(len(states), 6)
        self.assertNotIn(threading.current_thread().name, threads)

    def test_a_reader_that_falls_behind_is_told_how_many_frames_it_lost(self) -> None:
        arrived = threading.Semaphore(0)
        # A buffer of one frame: every frame but the newest is dropped while nobody reads.
        run = self.scope.scan("xy", repeat=True, buffer_bytes=1, on_frame=lambda f: arrived.release())
        for _ in range(6):
            self.assertTrue(arrived.acquire(timeout=60))
        run.stop()
        run.wait()
        with warnings.catch_warnings(record=True) as warned:
            warnings.simplefilter("always")
            frames = list(run)
        self.assertGreaterEqual(len(frames), 1)
        self.assertTrue(any(issubclass(w.category, FramesSkipped) for w in warned), warned)
        self.assertEqual(run.frames_skipped, sum(f.skipped for f in frames))
        self.assertGreaterEqual(len(frames) + run.frames_skipped, 6)

    def test_a_paused_run_starts_no_frame_until_resumed_and_stops_as_asked(self) -> None:
        with self.assertRaises(ApiError) as refused:
            self.scope.pause()
        self.assertEqual(refused.exception.code, "refused")
        with self.scope.scan("xy", repeat=True) as run:
            frames = iter(run)
            next(frames)
            self.assertTrue(run.pause().paused)
            # The frame being scanned when the pause came is finished and kept.
            while (state := self.scope.state()).state == "scanning":
                next(frames)
            self.assertEqual((state.state, state.paused), ("waiting", True))
            held = state.sections_available
            with self.assertRaises(ApiError) as waited:
                self.scope.wait("frame", timeout=1.0)
            self.assertEqual(waited.exception.code, "timed_out")
            self.assertFalse(run.resume().paused)
            resumed = next(frames)
            self.assertFalse(self.scope.state().paused)
            self.assertGreaterEqual(resumed.info["sections_available"], held)
            self.assertEqual(run.stop().stopped, True)
            self.assertEqual(run.wait().end, "stopped")
        with self.assertRaises(ApiError) as refused:
            self.scope.resume()
        self.assertEqual(refused.exception.code, "refused")

    def test_a_run_used_as_a_context_is_stopped_when_the_block_ends(self) -> None:
        with self.scope.scan("xy", repeat=True) as run:
            first = next(iter(run))
        self.assertEqual(first.section, 0)
        self.assertEqual(run.wait().end, "stopped")
        self.assertEqual(self.scope.state().state, "idle")


class MissingServerTest(unittest.TestCase):
    def test_no_server_is_named_with_how_to_start_one(self) -> None:
        root = Path(tempfile.mkdtemp(prefix="remote-"))
        empty, folder = root / "empty", root / "served once"
        empty.mkdir()
        folder.mkdir()
        (folder / "kestrava api token").write_text("0" * 64)
        stale = folder / "stale"
        stale.mkdir()
        (stale / "kestrava api token").write_text("0" * 64)
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(str(stale / "kestrava.sock"))
        listener.close()  # the socket file stays, nobody listens on it
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            free_port = probe.getsockname()[1]
        cases = [
            (empty, None, "holds no token file", str(empty)),
            (folder, None, "there is no socket", str(folder)),
            (stale, None, "left from a server that ended", str(stale)),
            (folder, free_port, "the connection was refused", f"127.0.0.1:{free_port}"),
        ]
        for settings_dir, port, reason, where in cases:
            with self.subTest(reason), self.assertRaises(ServerNotRunning) as refused:
                Microscope.connect(settings_dir=settings_dir, port=port)
            message = str(refused.exception)
            for part in (reason, where, "kestrava serve"):
                self.assertIn(part, message)
            self.assertIsInstance(refused.exception, ConnectionError)

if __name__ == "__main__":
    unittest.main()
