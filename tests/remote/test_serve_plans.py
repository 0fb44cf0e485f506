"""Experiment plans through the API against `kestrava serve --simulate`: a
plan file in useq-schema's vocabulary run by the Python client, given as its
JSON text, a dict or an object with model_dump(), its frames iterated with
their (t, z) indices, its time points' planned and actual starts, a stop, and
a plan the server cannot run refused with the field and the reason."""

from __future__ import annotations

import datetime
import os
import threading
import time
import unittest
from pathlib import Path
from typing import Any

import numpy as np
import zarr

from kestrava import ApiError
from serve_fixture import ServedMicroscope, read_raw_section

PLANS = Path(__file__).resolve().parent.parent / "plans"


class Sequence:
    """What a useq-schema model offers the client: model_dump()."""

    def __init__(self, fields: dict[str, Any]) -> None:
        self.fields = fields

    def model_dump(self) -> dict[str, Any]:
        return self.fields


class ServePlansTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.server = ServedMicroscope()
        cls.scope = cls.server.connect()
        cls.scope.settings.update(NUMAVERAGES=1, FASTFRAMEWIDTH=200, FASTFRAMEHEIGHT=20)

    @classmethod
    def tearDownClass(cls) -> None:
        cls.scope.close()
        cls.server.stop()

    def test_a_useq_plan_file_runs_with_every_frame_at_its_time_point_and_plane(self) -> None:
        run = self.scope.run((PLANS / "quick-timelapse.json").read_text())
        self.assertEqual(run.wait(60).end, "completed")
        self.assertEqual(run.events_whole, 3)
        frames = list(run)
        self.assertEqual([(f.index["t"], f.index["z"]) for f in frames], [(t, z) for t in range(3) for z in range(3)])
        for frame in frames:
            self.assertGreaterEqual(frame.info["actual_s"], frame.info["planned_s"])
            self.assertEqual(frame.info["planned_s"], 0.5 * frame.index["t"])
        # The raw section file holds the last time point's stack: its planes are those frames.
        for frame in frames[-3:]:
            raw = read_raw_section(self.server.folder / "kestrava.raw", frame.index["z"])
            self.assertTrue(np.array_equal(frame.data, raw), f"plane {frame.index}")
        state = self.scope.plan_state()
        self.assertEqual(state["state"], "ended")
        self.assertEqual([t["planned_s"] for t in state["times"]], [0.0, 0.5, 1.0])
        self.assertTrue(all(t["whole"] for t in state["times"]))

    def test_a_plan_given_a_dataset_writes_the_store_acquire_writes(self) -> None:
        store = self.server.folder / "lapse.ome.zarr"
        run = self.scope.run((PLANS / "quick-timelapse.json").read_text(), out=store, images=False)
        self.assertEqual(run.wait(60).end, "completed")
        self.assertEqual(run.files, [str(store)])
        group = zarr.open_group(str(store), mode="r")
        self.assertEqual([a["name"] for a in group.attrs["multiscales"][0]["axes"]], ["t", "c", "z", "y", "x"])
        self.assertEqual(group["0"].shape, (3, 2, 3, 20, 200))
        with self.assertRaises(ApiError) as exists:
            self.scope.run((PLANS / "quick-timelapse.json").read_text(), out=store)
        self.assertEqual(exists.exception.code, "exists")

    def test_a_dict_or_a_model_is_taken_as_its_json(self) -> None:
        plan = {"time_plan": {"interval": datetime.timedelta(seconds=0.2), "loops": 2},
                "z_plan": {"relative": [0.0, 3.0]}}
        for given in (plan, Sequence(plan)):
            run = self.scope.run(given)
            self.assertEqual(run.wait(60).end, "completed", type(given).__name__)
            self.assertEqual([f.index for f in run], [{"t": t, "z": z} for t in range(2) for z in range(2)])

    def test_a_stopped_plan_ends_with_the_whole_time_points_it_took(self) -> None:
        plan = {"time_plan": {"interval": 30, "loops": 3}}
        run = self.scope.run(plan)
        first = next(iter(run))
        self.assertEqual(first.index, {"t": 0, "z": 0})
        run.stop()
        self.assertEqual(run.wait(60).end, "stopped")
        self.assertEqual(run.events_whole, 1)

    def test_a_hook_between_events_sets_the_next_events_settings_on_its_own_thread(self) -> None:
        calls: list[tuple[int, str]] = []

        def between(next_event: int) -> None:
            calls.append((next_event, threading.current_thread().name))
            self.scope.settings["FASTFRAMEWIDTH"] = 100 + 20 * next_event

        try:
            run = self.scope.run({"time_plan": {"interval": 0.1, "loops": 3}}, between=between)
            self.assertEqual(run.wait(60).end, "completed")
            self.assertEqual(calls, [(1, "kestrava plan hook"), (2, "kestrava plan hook")])
            self.assertEqual([f.data.shape[-1] for f in run], [200, 120, 140])
        finally:
            self.scope.settings["FASTFRAMEWIDTH"] = 200

    def test_a_hook_that_does_not_answer_or_a_client_that_leaves_ends_the_plan(self) -> None:
        run = self.scope.run({"time_plan": {"interval": 0.1, "loops": 3}}, between=lambda _: time.sleep(1.0),
                             between_timeout=0.3)
        outcome = run.wait(60)
        self.assertEqual(outcome.end, "fault")
        self.assertIn("the hook between events did not answer within 0.3 s", outcome.reason)
        self.assertEqual(run.events_whole, 1)

        leaving = self.server.connect()
        leaving.run({"time_plan": {"interval": 0.1, "loops": 3}}, between=lambda _: leaving.close())
        state = self.scope.plan_state()
        for _ in range(600):
            if state["state"] == "ended":
                break
            time.sleep(0.05)
            state = self.scope.plan_state()
        self.assertEqual(state["outcome"]["end"], "stopped")
        self.assertIn("the client that steers it between its events disconnected", state["outcome"]["reason"])
        self.assertEqual(state["outcome"]["events_whole"], 1)

    def test_a_paused_plan_holds_before_its_next_event_until_resumed(self) -> None:
        run = self.scope.run({"time_plan": {"interval": 0.5, "loops": 3}})
        frames = iter(run)
        self.assertEqual(next(frames).index, {"t": 0, "z": 0})
        run.pause()
        state = self.scope.plan_state()
        for _ in range(600):
            if state["state"] == "held":
                break
            time.sleep(0.05)
            state = self.scope.plan_state()
        self.assertEqual(state["state"], "held")
        self.assertTrue(state["paused"])
        run.resume()
        self.assertEqual(run.wait(60).end, "completed")
        self.assertEqual(run.events_whole, 3)
        with self.assertRaises(ApiError) as refused:
            run.resume()
        self.assertEqual(refused.exception.code, "refused")

    def test_a_plan_that_cannot_run_is_refused_with_its_field(self) -> None:
        cases = {
            "{not json": "plan: not JSON",
            '{"time_plan": {"interval": 0, "loops": 2}}': "time_plan.interval: must be greater than 0",
            '{"grid_plan": {"rows": 2, "columns": 2, "overlap": 95}}': "grid_plan.overlap: 95 % lies outside 0 to 90 %",
            '{"z_plan": {"absolute": [0, 1e7]}}': "z_plan: the plane at 10000000.00 um lies outside the focus travel",
        }
        for text, expected in cases.items():
            with self.assertRaises(ApiError) as refused:
                self.scope.run(text)
            self.assertEqual(refused.exception.code, "invalid_params", text)
            self.assertIn(expected, refused.exception.message)
        self.assertEqual(self.scope.state().state, "idle")


if __name__ == "__main__":
    unittest.main()
