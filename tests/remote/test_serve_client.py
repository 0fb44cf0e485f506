"""The Python client against `kestrava serve --simulate`: what it receives is
what the program stored and exported, pixel for pixel; settings keep their
limits; one scan at a time; only the token holder gets in."""

from __future__ import annotations

import json
import os
import socket
import stat
import subprocess
import unittest

from kestrava import ApiError, Microscope
from serve_fixture import ServedMicroscope, check_zoomed_hires_stack


class ServeClientTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.server = ServedMicroscope()
        cls.scope = cls.server.connect()
        # A smaller hi-res frame keeps the run short; every path is the same.
        cls.scope.settings.update(HRFRAMEWIDTH=300, NUMAVERAGES=1, FASTFRAMEWIDTH=200, FASTFRAMEHEIGHT=50)

    @classmethod
    def tearDownClass(cls) -> None:
        cls.scope.close()
        cls.server.stop()

    def tearDown(self) -> None:
        if self.scope.state()["state"] != "idle":
            self.scope.stop()

    def test_zoomed_hires_frames_equal_the_raw_file_and_the_exported_tiff(self) -> None:
        check_zoomed_hires_stack(self.scope, self.server.folder)

    def test_settings_keep_their_limits_and_change_all_or_nothing(self) -> None:
        settings = self.scope.settings
        before = settings.values_now()
        cases = [
            ({"NUMAVERAGES": 0}, "out_of_range"),
            ({"NUMAVERAGES": 2.5}, "out_of_range"),  # a whole-number setting
            ({"NUMAVERAGES": "3"}, "invalid_params"),
            ({"BIDIRECTIONALSCAN": 1}, "invalid_params"),
            ({"NOSUCHSETTING": 1}, "invalid_params"),
            ({"NUMZSECTIONS": 3, "FASTFRAMEWIDTH": 99}, "out_of_range"),
            ({"LOWESTZ": 20000}, "out_of_range"),  # above the highest: no range
            ({"LOWESTZ": 5, "HIGHESTZ": 5}, "out_of_range"),  # an empty range
            ({"STAGETYPE": 1}, "invalid_params"),  # the stage's own, not a scan setting
        ]
        for values, code in cases:
            with self.subTest(values=values):
                with self.assertRaises(ApiError) as refused:
                    settings.update(values)
                self.assertEqual(refused.exception.code, code)
        self.assertEqual(settings.values_now(), before)
        # The limits as the key table holds them, not as six-decimal floats.
        with self.assertRaises(ApiError) as refused:
            settings.update(NUMAVERAGES=0)
        self.assertEqual(refused.exception.message, "NUMAVERAGES: 0 is outside 1 to 20000")
        settings["NUMZSECTIONS"] = 7
        self.assertEqual(settings["NUMZSECTIONS"], 7)
        limits = {k["name"]: k for k in settings.describe()}
        self.assertEqual((limits["NUMAVERAGES"]["min"], limits["NUMAVERAGES"]["max"]), (1, 20000))

    def test_the_modes_come_from_the_server_and_an_unknown_one_is_refused_with_them(self) -> None:
        modes = self.scope.modes()
        self.assertEqual(modes[:4], ["xy", "xyz", "xt", "xz"])
        with self.assertRaises(ApiError) as refused:
            self.scope.scan("yz")
        self.assertEqual(refused.exception.code, "invalid_params")
        for mode in modes:
            self.assertIn(mode, refused.exception.message)

    def test_a_second_scan_is_refused_while_one_runs(self) -> None:
        other = self.server.connect()
        try:
            self.scope.scan("xy", repeat=True)
            with self.assertRaises(ApiError) as refused:
                other.scan("xt")
            self.assertEqual(refused.exception.code, "busy")
            self.assertEqual(other.state()["mode"], "xy")
            other.stop()  # any client may stop it
            self.assertEqual(self.scope.wait("end")["end"], "stopped")
        finally:
            other.close()

    def test_a_store_is_exported_in_the_layout_the_settings_choose(self) -> None:
        self.scope.scan("xy", wait=True)
        try:
            for version, metadata in ((3, "zarr.json"), (2, ".zattrs")):
                with self.subTest(version=version):
                    self.scope.settings["ZARRVERSION"] = version
                    store = self.server.folder / f"layout{version}.ome.zarr"
                    self.scope.export(store)
                    with open(store / metadata) as f:
                        attributes = json.load(f)
                    ome = attributes["attributes"]["ome"] if version == 3 else attributes["multiscales"][0]
                    self.assertEqual(ome["version"], "0.5" if version == 3 else "0.4")
                    self.assertEqual((store / "0" / "zarr.json").exists(), version == 3)
        finally:
            self.scope.settings["ZARRVERSION"] = 2

    def test_an_export_refused_says_what_the_client_can_do(self) -> None:
        self.scope.scan("xy", wait=True)
        out = self.server.folder / "twice.tif"
        self.scope.export(out)
        store = self.server.folder / "twice.ome.zarr"
        self.scope.export(store)
        for target, existing in ((out, str(self.server.folder / "twice.PMT0.ome.tif")), (store, str(store))):
            with self.subTest(target=target.name), self.assertRaises(ApiError) as refused:
                self.scope.export(target)
            self.assertEqual(refused.exception.code, "exists")
            self.assertIn(existing, refused.exception.message)
            self.assertIn('already exists; set "overwrite": true to replace it', refused.exception.message)
            self.assertNotIn("Do you want", refused.exception.message)
        # A name with a newline would break every line that reports it.
        with self.assertRaises(ApiError) as refused:
            self.scope.export(self.server.folder / "two\nlines.tif")
        self.assertEqual(refused.exception.code, "invalid_params")
        self.assertIn("control character", refused.exception.message)
        self.assertFalse((self.server.folder / "two\nlines.PMT0.ome.tif").exists())

    def test_a_raw_file_holding_the_only_copy_of_a_failed_export_is_replaced_only_when_asked(self) -> None:
        self.scope.scan("xy", wait=True)
        mark = self.server.folder / "kestrava.raw.unexported"
        mark.write_text("acquire --out /full/disk.tif\n")  # as a failed export leaves it
        with self.assertRaises(ApiError) as refused:
            self.scope.scan("xy")
        self.assertEqual(refused.exception.code, "refused")
        self.assertIn("holds the only copy of an acquisition whose export failed (acquire --out /full/disk.tif)",
                      refused.exception.message)
        self.assertIn('"overwrite": true', refused.exception.message)
        self.assertEqual(self.scope.scan("xy", wait=True, overwrite=True)["end"], "completed")
        self.assertFalse(mark.exists())

    def test_align_refuses_an_ambiguous_frame_and_changes_nothing(self) -> None:
        scope = self.scope
        scope.settings["PHASESHIFT"] = 1e-6
        # A line scan across the grid matches at every grid period.
        self.assertEqual(scope.scan("xt", wait=True)["end"], "completed")
        for channel, code in ((1, "refused"), (7, "out_of_range")):
            with self.subTest(channel=channel), self.assertRaises(ApiError) as refused:
                scope.align(channel)
            self.assertEqual(refused.exception.code, code)
        self.assertEqual(scope.settings["PHASESHIFT"], 1e-6)

    def test_focus_moves_and_reads_back(self) -> None:
        self.assertAlmostEqual(self.scope.move_z(12.5), 12.5, places=3)
        self.assertAlmostEqual(self.scope.move_z(0.0), 0.0, places=3)

    def test_a_second_server_is_refused_and_harms_neither_the_first_nor_other_files(self) -> None:
        token = open(self.server.token_path).read()
        not_a_socket = self.server.folder / "notes.txt"
        not_a_socket.write_text("keep me")
        for options, reason in (((), "another program serves"), (("--socket", str(not_a_socket)), "not a socket")):
            with self.subTest(options=options):
                second = subprocess.run(self.server.command(*options), env=self.server.env, capture_output=True,
                                        text=True, timeout=60)
                self.assertEqual(second.returncode, 1)
                self.assertIn(reason, second.stderr)
        self.assertEqual(open(self.server.token_path).read(), token)
        self.assertEqual(not_a_socket.read_text(), "keep me")
        with self.server.connect() as again:
            self.assertIn(again.state()["state"], ("idle", "scanning", "waiting"))

    def test_only_a_client_with_the_token_gets_in(self) -> None:
        for path in (self.server.socket_path, self.server.token_path):
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600, path)
        attempts = [
            {"id": 1, "method": "scan.state"},  # no token at all
            {"id": 1, "method": "authenticate", "params": {"token": "0" * 64}},
            {"id": 1, "method": "authenticate", "params": {"token": 7}},
        ]
        for attempt in attempts:
            with self.subTest(attempt=attempt), socket.socket(socket.AF_UNIX) as raw:
                raw.settimeout(10)
                raw.connect(self.server.socket_path)
                raw.sendall(json.dumps(attempt).encode() + b"\n" + b'{"id":2,"method":"scan.stop"}\n')
                reply = b""
                while chunk := raw.recv(4096):
                    reply += chunk
                lines = reply.splitlines()
                self.assertEqual(len(lines), 1, "the server must close after refusing")
                self.assertEqual(json.loads(lines[0])["error"]["code"], "unauthorized")
        with self.assertRaises(ApiError):
            Microscope.connect(self.server.socket_path, token="wrong")

    def test_a_later_authenticate_is_checked_like_the_first(self) -> None:
        token = open(self.server.token_path).read().strip()
        for later, code in ((token, None), ("0" * 64, "unauthorized"), (7, "unauthorized")):
            with self.subTest(token=later), socket.socket(socket.AF_UNIX) as raw:
                raw.settimeout(10)
                raw.connect(self.server.socket_path)
                lines = [{"id": 1, "method": "authenticate", "params": {"token": token}},
                         {"id": 2, "method": "authenticate", "params": {"token": later}},
                         {"id": 3, "method": "scan.state"}]
                raw.sendall(b"".join(json.dumps(line).encode() + b"\n" for line in lines))
                reply = b""
                while reply.count(b"\n") < 3 and (chunk := raw.recv(4096)):
                    reply += chunk
                replies = [json.loads(line) for line in reply.splitlines()]
                self.assertIn("result", replies[0])
                if code is None:
                    self.assertIn("result", replies[1])
                    self.assertEqual(len(replies), 3)
                    self.assertEqual(replies[2]["result"]["state"], "idle")
                else:
                    self.assertEqual(len(replies), 2, "the server must close after refusing")
                    self.assertEqual(replies[1]["error"]["code"], code)


if __name__ == "__main__":
    unittest.main()
