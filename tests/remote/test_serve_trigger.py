"""A triggered scan as a Python user runs it against `kestrava serve
--simulate`: the scan waits in "trigger.wait" until the board's edge, and an
edge that never comes ends it with the time-out's reason."""

from __future__ import annotations

import os
import time
import unittest

from kestrava import ApiError
from serve_fixture import ServedMicroscope


class ServeTriggerTest(unittest.TestCase):
    def test_a_scan_waits_for_its_edge_and_starts_on_it(self) -> None:
        os.environ["KESTRAVA_SIM_TRIGGER"] = "PFI1:1.5:falling"
        try:
            server = ServedMicroscope()
        finally:
            del os.environ["KESTRAVA_SIM_TRIGGER"]
        scope = server.connect()
        try:
            scope.settings.update(FASTFRAMEWIDTH=200, FASTFRAMEHEIGHT=20)
            run = scope.scan("xy", trigger="PFI1:falling", trigger_timeout=30)
            state = scope.state().state
            for _ in range(100):  # the frame's streams are armed at the engine's next tick
                if state != "waiting":
                    break
                time.sleep(0.02)
                state = scope.state().state
            self.assertEqual(state, "trigger.wait")
            self.assertEqual(run.wait().end, "completed")
            self.assertEqual(scope.settings["TERMINAL"], "PFI1")
        finally:
            scope.close()
            server.stop()

    def test_an_edge_that_never_comes_ends_the_scan_with_the_reason(self) -> None:
        server = ServedMicroscope()
        scope = server.connect()
        try:
            outcome = scope.scan("xy", trigger="PFI0", trigger_timeout=0.5, wait=True)
            self.assertEqual(outcome.end, "fault")
            self.assertIn("No start trigger: a rising edge on PFI0 did not come within 0.5 s", outcome.reason)
            with self.assertRaises(ValueError):
                scope.scan("xy", trigger="PFI0:sideways")
            with self.assertRaises(ApiError):
                scope.scan("xy", trigger="PFI99", trigger_timeout=0.5)
        finally:
            scope.close()
            server.stop()


if __name__ == "__main__":
    unittest.main()
