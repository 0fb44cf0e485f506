"""Bad input from several clients at once while a scan runs: each gets an
error reply or its connection closed; the server keeps answering and the scan
goes on untouched; a settings file the server cannot read stops it unless
the defaults are asked for."""

from __future__ import annotations

import json
import os
import socket
import subprocess
import tempfile
import threading
import time
import unittest
from pathlib import Path

from serve_fixture import ServedMicroscope

# Each kind of bad request, and what must come back for it: an error code, or
# None where the server closes the connection.
BAD_REQUESTS: list[tuple[bytes, str | None]] = [
    (b"{\"id\": 1, \"method\": \n", "parse_error"),
    (b"\xff\xfe\x00garbage\n", "parse_error"),
    (b"[1, 2, 3]\n", "invalid_request"),
    (b"{\"id\": 1}\n", "invalid_request"),
    (b"{\"id\": 1, \"method\": \"scan.explode\"}\n", "unknown_method"),
    (b"{\"id\": 1, \"method\": \"scan.start\", \"params\": {\"mode\": 3}}\n", "invalid_params"),
    (b"{\"id\": 1, \"method\": \"scan.start\", \"params\": {\"averages\": \"many\"}}\n", "invalid_params"),
    (b"{\"id\": 1, \"method\": \"image\", \"params\": {\"section\": -5}}\n", "out_of_range"),
    (b"{\"id\": 1, \"method\": \"image\", \"params\": {\"channel\": 99}}\n", "out_of_range"),
    (b"{\"id\": 1, \"method\": \"z.move\", \"params\": {\"position_um\": 1e300}}\n", "out_of_range"),
    (b"{\"id\": 1, \"method\": \"settings.set\", \"params\": {\"values\": {\"NUMAVERAGES\": -1}}}\n", "out_of_range"),
    (b"{\"id\": 1, \"method\": \"settings.get\", \"params\": {\"names\": " + b"[" * 100000 + b"]" * 100000 + b"}}\n",
     "invalid_params"),
    (b"{\"id\": 1, \"method\": \"scan.start\"}\n", "busy"),
    (b"{\"id\": 1, \"method\": \"export\", \"params\": {\"out\": \"/etc/x.tif\"}}\n", "busy"),
    (b"{\"id\": [1], \"method\": \"x\"}\n", "invalid_request"),
    (b"{\"id\": 1, \"method\": \"scan.state\", \"params\": \"" + b"x" * (1 << 20) + b"\"}\n", None),  # over 1 MiB
]


def authenticated(server: ServedMicroscope) -> socket.socket:
    raw = socket.socket(socket.AF_UNIX)
    raw.settimeout(30)
    raw.connect(server.socket_path)
    token = open(server.token_path).read().strip()
    raw.sendall(json.dumps({"id": 0, "method": "authenticate", "params": {"token": token}}).encode() + b"\n")
    assert b"result" in raw.recv(4096)
    return raw


def reply_line(raw: socket.socket) -> bytes:
    data = b""
    while not data.endswith(b"\n"):
        chunk = raw.recv(65536)
        if not chunk:
            return data
        data += chunk
    return data


class ServeRobustnessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.server = ServedMicroscope()
        cls.scope = cls.server.connect()
        cls.scope.settings.update(NUMAVERAGES=1, FASTFRAMEWIDTH=200, FASTFRAMEHEIGHT=50)

    @classmethod
    def tearDownClass(cls) -> None:
        cls.scope.close()
        cls.server.stop()

    def send_bad_requests(self, count: int, start: int, failures: list[str]) -> None:
        raw = authenticated(self.server)
        try:
            for n in range(count):
                request, code = BAD_REQUESTS[(start + n) % len(BAD_REQUESTS)]
                raw.sendall(request)
                reply = reply_line(raw)
                if code is None:
                    # Refused and closed: the next request comes on a new connection.
                    if b"line_too_long" not in reply or raw.recv(1) != b"":
                        failures.append(f"an over-long line got {reply[:80]!r}")
                    raw.close()
                    raw = authenticated(self.server)
                elif json.loads(reply).get("error", {}).get("code") != code:
                    failures.append(f"{request[:60]!r} got {reply[:120]!r}, not {code}")
        except Exception as error:  # noqa: BLE001 - collected for the main thread
            failures.append(f"client failed: {error!r}")
        finally:
            raw.close()

    def test_bad_requests_from_several_clients_leave_the_scan_intact(self) -> None:
        self.scope.scan("xy", repeat=True)
        # A client that subscribes to every frame and never reads one, and one
        # that leaves in the middle of a request.
        sleeper = authenticated(self.server)
        sleeper.sendall(b'{"id": 5, "method": "subscribe", "params": {"frames": true}}\n')
        quitter = authenticated(self.server)
        quitter.sendall(b'{"id": 1, "method": "scan.st')
        quitter.close()

        first = self.scope.wait("frame")["sections_available"]
        failures: list[str] = []
        clients = [threading.Thread(target=self.send_bad_requests, args=(50, 5 * i, failures)) for i in range(4)]
        for client in clients:
            client.start()
        for client in clients:
            client.join(timeout=240)
        self.assertEqual(failures, [])

        state = self.scope.state()
        self.assertIn(state["state"], ("scanning", "waiting"), state)
        self.assertEqual(state["outcome"]["end"], "none")
        self.assertEqual(self.scope.settings["NUMAVERAGES"], 1)
        # Frames keep coming, and the scan stops as asked, not by a fault.
        self.assertGreaterEqual(self.scope.wait("frame")["sections_available"], first)
        self.scope.stop()
        self.assertEqual(self.scope.state()["outcome"]["end"], "stopped")
        sleeper.close()
        time.sleep(0.3)
        self.assertEqual(self.server.process.poll(), None, "the server must still run")


class ServeSettingsFileTest(unittest.TestCase):
    def test_an_unreadable_settings_file_stops_the_server_unless_the_defaults_are_asked(self) -> None:
        folder = Path(tempfile.mkdtemp(prefix="remote-", dir=os.environ.get("KESTRAVA_TEST_ROOT")))
        (folder / "kestrava settings.xml").write_text("<KESTRAVASETTINGS><FASTFRAME")
        env = dict(os.environ, KESTRAVA_SETTINGS_DIR=str(folder), KESTRAVA_SIM_CLOCK="virtual:0.1")
        refused = subprocess.run(ServedMicroscope.command(), env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(refused.returncode, 1, refused.stderr)
        self.assertIn("add --defaults", refused.stderr)
        # The advice is one the server takes.
        served = subprocess.Popen(ServedMicroscope.command("--defaults"), env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        try:
            first = served.stdout.readline()
        finally:
            served.terminate()
            _, errors = served.communicate(timeout=30)
        self.assertTrue(first.startswith("serving: "), errors)


if __name__ == "__main__":
    unittest.main()
