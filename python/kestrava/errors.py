"""What the client raises and warns."""

from __future__ import annotations


class ApiError(Exception):
    """An error reply of the server: `code` (such as "out_of_range", "busy",
    "exists") and the server's message."""

    def __init__(self, code: str, message: str) -> None:
        super().__init__(f"{code}: {message}")
        self.code = code
        self.message = message


class ServerNotRunning(ConnectionError):
    """No server answers in the settings folder (or on the socket or port
    given): what was looked for, and how to start one."""


class FramesSkipped(UserWarning):
    """Frames of a run were lost because its reader fell behind (the count
    is in the warning's text and in `Frame.skipped` of the next frame)."""


class CallbackError(RuntimeError):
    """A run's callback raised: the run went on; its first error is the cause."""
