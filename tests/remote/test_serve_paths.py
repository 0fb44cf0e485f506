"""Path line scans and point scans through the API and the Python client:
the frames say where each column lies, and paths and points the server
cannot scan are refused with the reason."""

from __future__ import annotations

import math
import unittest

from kestrava import ApiError
from serve_fixture import ServedMicroscope


class ServePathsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.server = ServedMicroscope()
        cls.scope = cls.server.connect()
        cls.scope.settings.update(NUMAVERAGES=1, LINESCANFRAMEHEIGHT=12)

    @classmethod
    def tearDownClass(cls) -> None:
        cls.scope.close()
        cls.server.stop()

    def test_a_path_scans_one_column_per_pitch_along_it_one_row_per_pass(self) -> None:
        self.assertIn("path", self.scope.modes())
        path = [(700.0, 950.0), (1000.0, 950.0), (1000.0, 1150.0)]
        run = self.scope.scan(path=path, pixel_um=0.5)
        self.assertEqual(run.wait().end, "completed")
        frame = list(run)[-1]
        record = frame.record
        self.assertEqual(record.mode, "path")
        self.assertEqual(record.row_axis, "t")
        self.assertEqual(record.path_points_um, tuple(path))
        self.assertEqual(frame.data.shape[-2:], (12, len(record.column_places_um)))
        self.assertEqual(record.column_places_um[0], path[0])
        steps = [math.dist(a, b) for a, b in zip(record.column_places_um, record.column_places_um[1:])]
        self.assertTrue(all(abs(s - 0.5) < 0.01 for s in steps))

    def test_a_point_scan_gives_each_point_its_dwell_samples_one_row_per_cycle(self) -> None:
        points = [(900.0, 900.0, 20.0), (1100.0, 950.0, 50.0)]
        run = self.scope.scan(points=points)
        self.assertEqual(run.wait().end, "completed")
        frame = list(run)[-1]
        record = frame.record
        self.assertEqual(record.mode, "points")
        self.assertEqual(record.path_points_um, ((900.0, 900.0), (1100.0, 950.0)))
        columns = record.column_places_um
        self.assertEqual(frame.data.shape[-2:], (12, len(columns)))
        first = columns.count((900.0, 900.0))
        self.assertEqual(first, round(20e-6 / record.pixel_dwell_s))
        self.assertEqual(columns[first:], ((1100.0, 950.0),) * (len(columns) - first))

    def test_paths_that_cannot_be_scanned_are_refused_with_the_reason(self) -> None:
        cases = [
            ({"path": [(100.0, 100.0), (5000.0, 100.0)]}, "refused", "outside the field"),
            ({"path": [(100.0, 100.0)]}, "invalid_params", "at least two points"),
            ({"mode": "xt", "path": [(100.0, 100.0), (200.0, 100.0)]}, "invalid_params", "for the mode"),
            ({"mode": "path"}, "refused", "needs a path"),
            ({"points": [(100.0, 100.0, 0.0)]}, "invalid_params", "dwell above 0"),
            ({"mode": "xt", "points": [(100.0, 100.0, 5.0)]}, "invalid_params", "for the mode"),
        ]
        for arguments, code, reason in cases:
            with self.subTest(arguments=arguments):
                with self.assertRaises(ApiError) as refused:
                    self.scope.scan(**arguments)  # type: ignore[arg-type]
                self.assertEqual(refused.exception.code, code)
                self.assertIn(reason, refused.exception.message)


if __name__ == "__main__":
    unittest.main()
