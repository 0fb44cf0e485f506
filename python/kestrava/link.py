"""One connection to the server with a reader thread: every message is read
as it comes, so events are taken in while the caller does other work; a
reply goes to the call waiting for it, an event to the event sink."""

from __future__ import annotations

import threading
from dataclasses import dataclass, field
from typing import Any, Callable

from kestrava.errors import ApiError
from kestrava.wire import Connection

Message = tuple[dict[str, Any], list[bytes]]
EventSink = Callable[[str, dict[str, Any], list[bytes]], None]


@dataclass
class _Pending:
    # Runs on the reader thread before any later message is read: what must
    # be in place when the server's next event comes (a run's subscription).
    on_reply: Callable[[dict[str, Any]], None] | None = None
    done: threading.Event = field(default_factory=threading.Event)
    message: Message | None = None


class Link:
    """Requests and replies over one connection; events to `sink`, on the reader thread."""

    def __init__(self, connection: Connection, sink: EventSink, timeout: float | None) -> None:
        self._connection = connection
        self._sink = sink
        self._timeout = timeout
        self._lock = threading.Lock()
        self._send_lock = threading.Lock()
        self._pending: dict[int, _Pending] = {}
        self._next_id = 1
        self._failure: BaseException | None = None
        self._reader = threading.Thread(target=self._read, name="kestrava reader", daemon=True)
        self._reader.start()

    def call(self, method: str, params: dict[str, Any], *, on_reply: Callable[[dict[str, Any]], None] | None = None,
             extra_wait: float = 0.0) -> Message:
        """Sends one request and waits for its reply (ApiError on an error reply)."""
        pending = _Pending(on_reply)
        request_id = self._register(pending)
        self._send({"id": request_id, "method": method, "params": params})
        timeout = None if self._timeout is None else self._timeout + extra_wait
        if not pending.done.wait(timeout):
            with self._lock:
                self._pending.pop(request_id, None)
            raise TimeoutError(f"the server did not answer {method} within {timeout:.0f} s")
        if pending.message is None:
            raise ConnectionError("the connection to the server was lost") from self._failure
        message, blocks = pending.message
        if "error" in message:
            raise ApiError(message["error"]["code"], message["error"]["message"])
        return message["result"], blocks

    def post(self, method: str, params: dict[str, Any]) -> None:
        """Sends a request whose reply nobody waits for."""
        request_id = self._register(None)
        self._send({"id": request_id, "method": method, "params": params})

    def close(self) -> None:
        """Closes the connection; calls still waiting get a ConnectionError."""
        self._connection.close()
        if self._reader is not threading.current_thread():
            self._reader.join(timeout=5)

    def _register(self, pending: _Pending | None) -> int:
        with self._lock:
            if self._failure is not None:
                raise ConnectionError("the connection to the server was lost") from self._failure
            request_id = self._next_id
            self._next_id += 1
            if pending is not None:
                self._pending[request_id] = pending
            return request_id

    def _send(self, message: dict[str, Any]) -> None:
        with self._send_lock:
            self._connection.send(message)

    def _read(self) -> None:
        try:
            while True:
                message, blocks = self._connection.receive()
                if "event" in message:
                    self._sink(message["event"], message["data"], blocks)
                    continue
                with self._lock:
                    pending = self._pending.pop(message.get("id"), None)  # type: ignore[arg-type]
                if pending is None:
                    continue  # a reply nobody waits for
                if pending.on_reply is not None and "result" in message:
                    pending.on_reply(message["result"])
                pending.message = (message, blocks)
                pending.done.set()
        except (OSError, ValueError) as error:
            self._fail(error)

    def _fail(self, error: BaseException) -> None:
        with self._lock:
            self._failure = error
            waiting = list(self._pending.values())
            self._pending.clear()
        for pending in waiting:
            pending.done.set()
        self._sink("lost", {"message": str(error)}, [])
