"""A scan run as the client follows it: its frames, held from the first one
until they are read, its callbacks, and its outcome."""

from __future__ import annotations

import collections
import dataclasses
import queue
import threading
import warnings
from typing import TYPE_CHECKING, Any, Callable, Iterator

from kestrava.errors import ApiError, CallbackError, FramesSkipped
from kestrava.images import Frame, frame_of
from kestrava.records import Outcome, ScanState

if TYPE_CHECKING:
    from kestrava.client import Microscope

FrameHandler = Callable[[Frame], None]
EndHandler = Callable[[Outcome], None]
# Called between a plan's events with the next event's index.
BetweenHook = Callable[[int], None]

# What a run holds of frames nobody has read yet, by default.
DEFAULT_BUFFER_BYTES = 256 << 20


@dataclasses.dataclass
class Handlers:
    """Callbacks of a run: each frame, each completed section, the end."""

    on_frame: list[FrameHandler] = dataclasses.field(default_factory=list)
    on_section: list[FrameHandler] = dataclasses.field(default_factory=list)
    on_end: list[EndHandler] = dataclasses.field(default_factory=list)

    def __bool__(self) -> bool:
        return bool(self.on_frame or self.on_section or self.on_end)

    def joined(self, other: Handlers) -> Handlers:
        """These handlers, then the other's."""
        return Handlers(self.on_frame + other.on_frame, self.on_section + other.on_section,
                        self.on_end + other.on_end)


class FrameQueue:
    """Frames for one reader, at most `limit_bytes` of them (and never fewer
    than one): past that the oldest is dropped, and the frame after it
    counts it in `skipped`."""

    def __init__(self, limit_bytes: int) -> None:
        self._limit = limit_bytes
        self._items: collections.deque[tuple[Frame, int]] = collections.deque()
        self._bytes = 0
        self._ended = False
        self._ready = threading.Condition()

    def push(self, frame: Frame, skipped_before: int) -> None:
        """Adds a frame that `skipped_before` lost frames preceded."""
        with self._ready:
            self._items.append((frame, skipped_before))
            self._bytes += frame.data.nbytes
            while self._bytes > self._limit and len(self._items) > 1:
                dropped, lost = self._items.popleft()
                self._bytes -= dropped.data.nbytes
                following, more = self._items.popleft()
                self._items.appendleft((following, more + lost + 1))
            self._ready.notify_all()

    def end(self) -> None:
        """No frame comes after those held."""
        with self._ready:
            self._ended = True
            self._ready.notify_all()

    def pop(self) -> Frame | None:
        """The next frame, waiting for it; None once the run has ended and every frame is read."""
        with self._ready:
            self._ready.wait_for(lambda: self._items or self._ended)
            if not self._items:
                return None
            frame, skipped = self._items.popleft()
            self._bytes -= frame.data.nbytes
        return dataclasses.replace(frame, skipped=skipped) if skipped else frame


class ScanRun:
    """A scan started by `Microscope.scan`, followed from its first frame.

    Iterate it (or `frames()`) for its frames however late the iteration
    begins: they are held until read, up to `buffer_bytes`; a reader that
    falls further behind loses the oldest, counted in the next frame's
    `skipped` and warned as `FramesSkipped`. Callbacks run in order on one
    background thread of the client (never the caller's): they may call the
    microscope, and a slow one holds up the callbacks after it, not the
    frames. As a context manager the run is stopped, if it still runs, when
    the block ends."""

    # The server's event that ends the run.
    end_event = "ended"

    def __init__(self, scope: Microscope, handlers: Handlers, images: bool,
                 buffer_bytes: int = DEFAULT_BUFFER_BYTES) -> None:
        self._scope = scope
        self.images = images
        self._handlers = handlers
        self._frames = FrameQueue(buffer_bytes)
        self._server_skipped = 0
        self._skipped = 0
        self._outcome: Outcome | None = None
        self._ended = threading.Event()
        self._callback_errors: list[BaseException] = []
        self._callbacks: FrameQueue | None = None
        self._callback_thread: threading.Thread | None = None
        self._final: Callable[[], None] | None = None
        if handlers:
            self._callbacks = FrameQueue(buffer_bytes)
            self._callback_thread = threading.Thread(target=self._call_back, name="kestrava callbacks",
                                                     daemon=True)
            self._callback_thread.start()

    # ---- the caller's side ----

    def __iter__(self) -> Iterator[Frame]:
        return self.frames()

    def frames(self, limit: int | None = None) -> Iterator[Frame]:
        """Each frame of the run in order (every average of every section),
        from the first, until the run ends or `limit` frames have come."""
        count = 0
        while limit is None or count < limit:
            frame = self._frames.pop()
            if frame is None:
                return
            if frame.skipped:
                self._skipped += frame.skipped
                warnings.warn(f"{frame.skipped} frames were lost before frame {frame.average} of section "
                              f"{frame.section}: the reader fell behind", FramesSkipped, stacklevel=2)
            count += 1
            yield frame

    @property
    def frames_skipped(self) -> int:
        """Frames lost so far to the iteration because it fell behind."""
        return self._skipped

    @property
    def ended(self) -> bool:
        """Whether the run has ended."""
        return self._ended.is_set()

    @property
    def outcome(self) -> Outcome | None:
        """How the run ended; None while it runs."""
        return self._outcome

    def wait(self, timeout: float | None = None) -> Outcome:
        """Waits until the run has ended and its callbacks have run; returns
        the outcome. CallbackError when a callback raised."""
        if not self._ended.wait(timeout):
            raise TimeoutError(f"the scan did not end within {timeout} s")
        thread = self._callback_thread
        if thread is not None and thread is not threading.current_thread():
            thread.join()
        if self._callback_errors:
            raise CallbackError(f"{len(self._callback_errors)} callbacks raised") from self._callback_errors[0]
        assert self._outcome is not None
        return self._outcome

    def pause(self) -> ScanState:
        """No new frame starts until `resume()`; the frame being scanned is finished and kept."""
        return self._scope.pause()

    def resume(self) -> ScanState:
        """Frames start again after `pause()`."""
        return self._scope.resume()

    def stop(self) -> ScanState:
        """Stops the scan, as Stop does; the sections stored are kept."""
        return self._scope.stop()

    def __enter__(self) -> ScanRun:
        return self

    def __exit__(self, *exc: object) -> None:
        if not self.ended:
            self._scope.stop()
            self._ended.wait(60)

    # ---- the reader thread's side ----

    def events(self) -> list[str]:
        """The server's events the run follows."""
        return ["frame", self.end_event] if self.images else [self.end_event]

    def deliver(self, event: str, data: dict[str, Any], blocks: list[bytes]) -> None:
        """An event of the server, as the connection's reader takes it."""
        if event == "frame" and blocks:
            frame = frame_of(data, blocks)
            skipped, self._server_skipped = self._server_skipped, 0
            self._frames.push(frame, skipped)
            if self._callbacks is not None:
                self._callbacks.push(frame, skipped)
        elif event == "frames_skipped":
            self._server_skipped += int(data.get("count", 0))
        elif event == "ended":
            self.end(Outcome.from_json(data))
        elif event == "lost":
            self.end(Outcome("fault", "the connection to the server was lost: " + data.get("message", "")))

    def end(self, outcome: Outcome) -> None:
        """The run has ended with this outcome."""
        if self._ended.is_set():
            return
        self._outcome = outcome
        if self._final is not None:
            self._final()
        self._frames.end()
        if self._callbacks is not None:
            self._callbacks.end()
        self._ended.set()

    def when_ended(self, final: Callable[[], None]) -> None:
        """Runs `final` on the reader thread as the run ends, before anyone hears of it."""
        self._final = final

    def _call_back(self) -> None:
        assert self._callbacks is not None
        while (frame := self._callbacks.pop()) is not None:
            self._run_each(self._handlers.on_frame, frame)
            if frame.complete:
                self._run_each(self._handlers.on_section, frame)
        self._ended.wait()
        assert self._outcome is not None
        self._run_each(self._handlers.on_end, self._outcome)

    def _run_each(self, handlers: list[Callable[[Any], None]], value: Any) -> None:
        for handler in handlers:
            try:
                handler(value)
            except Exception as error:  # noqa: BLE001 - kept for wait()
                self._callback_errors.append(error)


class PlanRun(ScanRun):
    """An experiment plan started by `Microscope.run`, followed from its first
    frame to the plan's end (not each scan's): its frames carry their place in
    the plan (`frame.index`, {"t": time point, "z": plane}, and
    `frame.info["planned_s"]`, `["actual_s"]`, the time point's planned and
    actual start from the plan's start).

    With a `between` hook the server holds the plan after each event; the
    hook runs on the thread "kestrava plan hook" with the next event's index,
    then the plan proceeds (a hook that raises stops it). `pause()` holds
    the plan before its next event (the event under way is finished) until
    `resume()`."""

    end_event = "plan"

    def __init__(self, scope: Microscope, handlers: Handlers, images: bool,
                 buffer_bytes: int = DEFAULT_BUFFER_BYTES, between: BetweenHook | None = None) -> None:
        super().__init__(scope, handlers, images, buffer_bytes)
        self._between = between
        self._held: queue.SimpleQueue[int | None] = queue.SimpleQueue()
        self._hook_thread: threading.Thread | None = None
        if between is not None:
            self._hook_thread = threading.Thread(target=self._run_hooks, name="kestrava plan hook", daemon=True)
            self._hook_thread.start()
        self.events_whole = 0
        self.notes: list[str] = []
        # The dataset's files once the plan has ended (a partial name when cut
        # short), and why it was not saved.
        self.files: list[str] = []
        self.save_error = ""

    def pause(self) -> ScanState:
        """Holds the plan before its next event; the event under way is finished and kept."""
        self._scope.call("plan.pause")
        return self._scope.state()

    def resume(self) -> ScanState:
        """The next event starts after `pause()` (at its planned time, or at once when that has passed)."""
        self._scope.call("plan.resume")
        return self._scope.state()

    def wait(self, timeout: float | None = None) -> Outcome:
        """Waits until the plan has ended and its callbacks and hooks have run;
        returns the outcome. CallbackError when a callback or the hook raised."""
        if not self._ended.wait(timeout):
            raise TimeoutError(f"the plan did not end within {timeout} s")
        thread = self._hook_thread
        if thread is not None and thread is not threading.current_thread():
            thread.join()
        return super().wait(timeout)

    def stop(self) -> ScanState:
        """Stops the plan: the scan under way is stopped, the planes stored are kept."""
        self._scope.call("plan.stop")
        return self._scope.state()

    def __exit__(self, *exc: object) -> None:
        if not self.ended:
            self._scope.call("plan.stop")
            self._ended.wait(60)

    def deliver(self, event: str, data: dict[str, Any], blocks: list[bytes]) -> None:
        if event == "plan":
            what = data.get("what")
            if what == "note":
                self.notes.append(str(data.get("message", "")))
            elif what == "held" and self._between is not None:
                self._held.put(int(data.get("next_event", 0)))
            elif what == "ended":
                self.events_whole = int(data.get("events_whole", 0))
                self.files = [str(name) for name in data.get("files", [])]
                self.save_error = str(data.get("save_error", ""))
                self.end(Outcome(data.get("end", "none"), data.get("reason", "")))
        elif event != "ended":  # each scan of the plan ends; the plan goes on
            super().deliver(event, data, blocks)

    def end(self, outcome: Outcome) -> None:
        super().end(outcome)
        self._held.put(None)

    def _run_hooks(self) -> None:
        assert self._between is not None
        while (next_event := self._held.get()) is not None:
            if self.ended:
                continue
            try:
                self._between(next_event)
            except Exception as error:  # noqa: BLE001 - kept for wait()
                self._callback_errors.append(error)
                self._scope.call("plan.stop")
                continue
            try:
                self._scope.call("plan.proceed")
            except ApiError as error:
                # Refused: the plan no longer waits (stopped, or the hook's time-out passed); it says why as it ends.
                if error.code != "refused":
                    self._callback_errors.append(error)
