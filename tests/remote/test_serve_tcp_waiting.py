"""Loopback TCP is open to every local user: connections that never show the
token are few and short-lived. Past the bound a connection is closed at once,
each waiting one is closed after a few seconds, and an authenticated client is
answered throughout. The bound is each user's: another user holding every
place of theirs never keeps the token holder out."""

from __future__ import annotations

import os
import select
import socket
import subprocess
import sys
import time
import unittest

from serve_fixture import ServedMicroscope

# The server's bound on TCP connections of one user waiting to show the token.
WAITING_BOUND = 8

# Run as another user: holds `count` connections that never show the token,
# opening a new one for each the server closes, until its input ends.
HOLDER_OF_PLACES = """
import select, socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
held = []
def fill():
    while len(held) < count:
        held.append(socket.create_connection(("127.0.0.1", port), timeout=30))
fill()
print("holding", flush=True)
for _ in range(100000):
    readable, _, _ = select.select(held + [sys.stdin], [], [], 30)
    if sys.stdin in readable or not readable:
        break
    for raw in readable:
        try:
            closed = raw.recv(1) == b""
        except OSError:
            closed = True
        if closed:
            raw.close()
            held.remove(raw)
    fill()
"""

NOBODY = 65534


def as_nobody() -> None:
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def closed_within(connections: list[socket.socket], wait_s: float) -> set[socket.socket]:
    """The connections the server has closed within wait_s."""
    closed: set[socket.socket] = set()
    deadline = time.monotonic() + wait_s
    while len(closed) < len(connections) and time.monotonic() < deadline:
        open_ones = [raw for raw in connections if raw not in closed]
        readable, _, _ = select.select(open_ones, [], [], max(deadline - time.monotonic(), 0.0))
        for raw in readable:
            try:
                if raw.recv(1) == b"":
                    closed.add(raw)
            except ConnectionResetError:
                closed.add(raw)
    return closed


class ServeTcpWaitingTest(unittest.TestCase):
    def setUp(self) -> None:
        self.server = ServedMicroscope("--port", str(free_port()))
        self.assertIsNotNone(self.server.tcp_port)
        self.scope = self.server.connect_tcp()

    def tearDown(self) -> None:
        self.scope.close()
        self.server.stop()

    def flood(self, count: int) -> list[socket.socket]:
        return [socket.create_connection(("127.0.0.1", self.server.tcp_port), timeout=30) for _ in range(count)]

    def test_silent_connections_are_bounded_and_closed_while_clients_are_answered(self) -> None:
        silent = self.flood(40)
        # The first ones wait their turn; every one beyond the bound is closed at once.
        turned_away = closed_within(silent, 1.0)
        self.assertEqual(len(turned_away), len(silent) - WAITING_BOUND)
        self.assertEqual(self.scope.state()["state"], "idle")
        # Those that never show the token are closed too, after a few seconds;
        # the client that showed it long before is kept and answered.
        waiting = [raw for raw in silent if raw not in turned_away]
        self.assertEqual(len(closed_within(waiting, 30.0)), WAITING_BOUND)
        self.assertEqual(self.scope.state()["state"], "idle")
        for raw in silent:
            raw.close()
        # Their places are free again: a new client is let in.
        with self.server.connect_tcp() as late:
            self.assertEqual(late.state()["state"], "idle")

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run a client as another user")
    def test_another_users_waiting_connections_never_keep_the_token_holder_out(self) -> None:
        other = subprocess.Popen([sys.executable, "-c", HOLDER_OF_PLACES, str(self.server.tcp_port),
                                  str(WAITING_BOUND)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 text=True, cwd="/", preexec_fn=as_nobody)
        try:
            self.assertEqual(other.stdout.readline().strip(), "holding")
            for _ in range(5):
                with self.server.connect_tcp() as holder:
                    self.assertEqual(holder.state()["state"], "idle")
        finally:
            other.stdin.close()
            other.wait(timeout=60)
            other.stdout.close()


if __name__ == "__main__":
    unittest.main()
