"""The microscope as a Python object: settings, scans, frames and images as
NumPy arrays with their acquisition records, the focus, lasers and export."""

from __future__ import annotations

import datetime
import json
import os
import socket
import threading
import time
from pathlib import Path
from typing import Any, Iterator, Literal, MutableMapping, Sequence, overload

from kestrava.errors import ApiError, ServerNotRunning
from kestrava.images import Frame, Image, image_of
from kestrava.link import Link
from kestrava.records import Mode, Outcome, ScanState, WaitFor, Zoom
from kestrava.run import DEFAULT_BUFFER_BYTES, BetweenHook, EndHandler, FrameHandler, Handlers, PlanRun, ScanRun
from kestrava.wire import Connection

SOCKET_NAME = "kestrava.sock"
TOKEN_NAME = "kestrava api token"

_HOW_TO_START = ("start one with `kestrava serve` (`kestrava serve --simulate` for the simulated microscope) or "
                 "`kestrava --serve`, or in the window with Setup > Serve the Remote API; for a server serving "
                 "another settings folder give settings_dir= or set KESTRAVA_SETTINGS_DIR")


def default_settings_dir() -> Path:
    """The settings folder a server uses by default: KESTRAVA_SETTINGS_DIR, or
    the documents folder's Kestrava/."""
    folder = os.environ.get("KESTRAVA_SETTINGS_DIR")
    if folder:
        return Path(folder)
    documents = os.environ.get("XDG_DOCUMENTS_DIR") or str(Path.home() / "Documents")
    return Path(documents) / "Kestrava"


def _read_token(folder: Path) -> str:
    path = folder / TOKEN_NAME
    try:
        return path.read_text().strip()
    except FileNotFoundError:
        raise ServerNotRunning(f"no Kestrava server answers in the settings folder {folder}: it holds no token "
                               f"file ({path}); {_HOW_TO_START}") from None


def _open_socket(folder: Path, socket_path: str | os.PathLike[str] | None, port: int | None,
                 timeout: float | None) -> socket.socket:
    if port is not None:
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        except ConnectionRefusedError:
            raise ServerNotRunning(f"no Kestrava server answers on 127.0.0.1:{port} (the connection was refused); "
                                   f"{_HOW_TO_START}, with --port {port}") from None
    else:
        path = str(socket_path or folder / SOCKET_NAME)
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(timeout)
        try:
            sock.connect(path)
        except (FileNotFoundError, ConnectionRefusedError) as error:
            sock.close()
            why = ("there is no socket " + path if isinstance(error, FileNotFoundError)
                   else "the socket " + path + " is left from a server that ended (the connection was refused)")
            raise ServerNotRunning(f"no Kestrava server answers in the settings folder {folder}: {why}; "
                                   f"{_HOW_TO_START}") from None
    # The reader thread waits for the server as long as the connection lasts.
    sock.settimeout(None)
    return sock


def _plan_json(plan: Any) -> Any:
    """A plan as the server takes it: JSON text as it is, a pydantic model as
    it dumps itself to JSON, a dict with its durations in seconds."""
    if isinstance(plan, str):
        return plan
    if hasattr(plan, "model_dump_json"):
        return plan.model_dump_json()
    if hasattr(plan, "model_dump"):
        plan = plan.model_dump()

    def seconds(value: Any) -> Any:
        if isinstance(value, datetime.timedelta):
            return value.total_seconds()
        raise TypeError(f"a plan holds no {type(value).__name__}")

    return json.loads(json.dumps(plan, default=seconds))


class Settings(MutableMapping[str, Any]):
    """The scan settings by settings-file element ("NUMAVERAGES", "ENABLED1"...).
    Setting a value outside its limits raises ApiError("out_of_range")."""

    def __init__(self, scope: Microscope) -> None:
        self._scope = scope

    def __getitem__(self, name: str) -> Any:
        return self._scope.call("settings.get", names=[name])["values"][name]

    def __setitem__(self, name: str, value: Any) -> None:
        self.update({name: value})

    def __delitem__(self, name: str) -> None:
        raise TypeError("settings cannot be removed")

    def __iter__(self) -> Iterator[str]:
        return iter(self.values_now())

    def __len__(self) -> int:
        return len(self.values_now())

    def update(self, values: Any = (), /, **more: Any) -> None:
        """Changes several settings at once: all of them, or none when one is refused."""
        changes = dict(values, **more)
        self._scope.call("settings.set", values=changes)

    def values_now(self) -> dict[str, Any]:
        """Every setting's value, read in one request."""
        values: dict[str, Any] = self._scope.call("settings.get")["values"]
        return values

    def describe(self) -> list[dict[str, Any]]:
        """Each setting's type, default, limits and unit."""
        keys: list[dict[str, Any]] = self._scope.call("settings.describe")["keys"]
        return keys


class Microscope:
    """A connection to a running `kestrava serve` or `kestrava --serve`.

    Replies and events are read on a background thread of the client, so
    calls may come from any thread (a GUI's own among them) and frames of a
    run are taken in while the caller does other work."""

    def __init__(self, connection: Connection, timeout: float | None = 120.0) -> None:
        self._lock = threading.Lock()
        self._run: ScanRun | None = None
        self._starting = 0
        self._handlers = Handlers()
        self._link = Link(connection, self._deliver, timeout)
        self.settings = Settings(self)

    @classmethod
    def connect(
        cls,
        socket_path: str | os.PathLike[str] | None = None,
        token: str | None = None,
        *,
        settings_dir: str | os.PathLike[str] | None = None,
        port: int | None = None,
        timeout: float | None = 120.0,
    ) -> Microscope:
        """Connects to the server's socket in the settings folder (or `socket_path`,
        or loopback TCP `port`) and presents the token read from its token file.
        ServerNotRunning, saying what was looked for, when no server answers."""
        folder = Path(settings_dir) if settings_dir else default_settings_dir()
        if token is None:
            token = _read_token(folder)
        scope = cls(Connection(_open_socket(folder, socket_path, port, timeout)), timeout)
        try:
            scope.call("authenticate", token=token)
        except BaseException:
            scope.close()
            raise
        return scope

    def close(self) -> None:
        """Closes the connection; a run still followed ends as lost."""
        self._link.close()

    def __enter__(self) -> Microscope:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    # ---- requests ----

    def call(self, method: str, **params: Any) -> dict[str, Any]:
        """Calls one method and returns its result (raises ApiError on an error reply)."""
        return self.call_with_blocks(method, **params)[0]

    def call_with_blocks(self, method: str, **params: Any) -> tuple[dict[str, Any], list[bytes]]:
        """Calls one method and returns its result and the image blocks that came with it."""
        return self._link.call(method, params)

    # ---- callbacks ----

    def on_frame(self, handler: FrameHandler) -> FrameHandler:
        """Calls `handler(frame)` for each frame of every later run of this
        client, on its background callback thread. Usable as a decorator."""
        self._handlers.on_frame.append(handler)
        return handler

    def on_section(self, handler: FrameHandler) -> FrameHandler:
        """Calls `handler(frame)` with the last frame of each completed section
        of every later run (on the callback thread). Usable as a decorator."""
        self._handlers.on_section.append(handler)
        return handler

    def on_end(self, handler: EndHandler) -> EndHandler:
        """Calls `handler(outcome)` as every later run ends (on the callback
        thread, after its frames' callbacks). Usable as a decorator."""
        self._handlers.on_end.append(handler)
        return handler

    # ---- the instrument ----

    def devices(self) -> dict[str, Any]:
        """The board, focus and lasers, and the devices listing as `--list-devices` prints it."""
        return self.call("devices")

    def modes(self) -> list[str]:
        """The image modes the server scans, as scan() takes them ("xy", "xyz", ...)."""
        return [str(mode["mode"]) for mode in self.call("scan.modes")["modes"]]

    def state(self) -> ScanState:
        """"idle", "waiting" or "scanning", with progress, frame size and last outcome."""
        return ScanState.from_json(self.call("scan.state"))

    @overload
    def scan(self, mode: Mode = ..., *, hires: bool = ..., zoom: Zoom = ...,
             region: tuple[int, int, int, int] | None = ..., averages: int | None = ..., repeat: bool = ...,
             wait: Literal[False] = ..., overwrite: bool = ..., images: bool = ..., on_frame: FrameHandler | None = ...,
             on_section: FrameHandler | None = ..., on_end: EndHandler | None = ...,
             buffer_bytes: int = ..., trigger: str | None = ..., trigger_timeout: float | None = ...,
             path: Sequence[tuple[float, float]] | None = ..., pixel_um: float | None = ...,
             points: Sequence[tuple[float, float, float]] | None = ...) -> ScanRun: ...

    @overload
    def scan(self, mode: Mode = ..., *, hires: bool = ..., zoom: Zoom = ...,
             region: tuple[int, int, int, int] | None = ..., averages: int | None = ..., repeat: bool = ...,
             wait: Literal[True], overwrite: bool = ..., images: bool = ..., on_frame: FrameHandler | None = ...,
             on_section: FrameHandler | None = ..., on_end: EndHandler | None = ...,
             buffer_bytes: int = ..., trigger: str | None = ..., trigger_timeout: float | None = ...,
             path: Sequence[tuple[float, float]] | None = ..., pixel_um: float | None = ...,
             points: Sequence[tuple[float, float, float]] | None = ...) -> Outcome: ...

    def scan(
        self,
        mode: Mode = "xy",
        *,
        hires: bool = False,
        zoom: Zoom = "same",
        region: tuple[int, int, int, int] | None = None,
        averages: int | None = None,
        repeat: bool = False,
        wait: bool = False,
        overwrite: bool = False,
        images: bool = True,
        on_frame: FrameHandler | None = None,
        on_section: FrameHandler | None = None,
        on_end: EndHandler | None = None,
        buffer_bytes: int = DEFAULT_BUFFER_BYTES,
        trigger: str | None = None,
        trigger_timeout: float | None = None,
        path: Sequence[tuple[float, float]] | None = None,
        pixel_um: float | None = None,
        points: Sequence[tuple[float, float, float]] | None = None,
    ) -> ScanRun | Outcome:
        """Starts a scan: mode one of modes() (xy, xyz, xt, xz, ...); zoom same, full, in (into
        `region` = left, top, right, bottom image pixels, inclusive) or out.

        Returns the run, whose frames are held from the first one (see
        ScanRun); with wait=True, the outcome once the scan has ended.
        overwrite=True lets the scan replace a raw section file that holds the
        only copy of an acquisition whose export failed. The
        run's callbacks come after those registered with on_frame, ...
        `images=False` asks for no frame images (the callbacks then get none).
        `trigger="PFI0"` (or "PFI0:falling") starts the scan on that edge of the
        board's terminal, `trigger=""` at once; `trigger_timeout` seconds (0:
        until stopped) end a wait for an edge that does not come. Both are kept
        in the settings (TERMINAL, FALLINGEDGE, TIMEOUT) for later scans.
        `path=[(x, y), ...]` (field micrometres) scans a path line scan along
        it (mode "path", which a path implies), one column every `pixel_um`;
        `points=[(x, y, dwell_us), ...]` a point scan (mode "points")."""
        self._choose_trigger(trigger, trigger_timeout)
        if path is not None and mode == "xy":
            mode = "path"
        if points is not None and mode == "xy":
            mode = "points"
        params: dict[str, Any] = {"mode": mode, "hires": hires, "zoom": zoom, "repeat": repeat}
        if path is not None:
            params["path"] = [[float(x), float(y)] for x, y in path]
        if pixel_um is not None:
            params["pixel_um"] = pixel_um
        if points is not None:
            params["points"] = [[float(x), float(y), float(dwell)] for x, y, dwell in points]
        if overwrite:
            params["overwrite"] = True
        if region is not None:
            params["region"] = list(region)
        if averages is not None:
            params["averages"] = averages
        handlers = self._handlers.joined(Handlers([on_frame] if on_frame else [], [on_section] if on_section else [],
                                                  [on_end] if on_end else []))
        images = images and (not wait or bool(handlers.on_frame or handlers.on_section))
        run = ScanRun(self, handlers, images, buffer_bytes)
        self._follow(run, "scan.start", params)
        return run.wait() if wait else run

    def run(self, plan: Any, *, out: str | os.PathLike[str] | None = None, overwrite: bool = False,
            images: bool = True, on_frame: FrameHandler | None = None, on_section: FrameHandler | None = None,
            on_end: EndHandler | None = None, buffer_bytes: int = DEFAULT_BUFFER_BYTES,
            between: BetweenHook | None = None, between_timeout: float = 60.0) -> PlanRun:
        """Runs an experiment plan in useq-schema's vocabulary: a dict, its JSON
        text, or any object with `model_dump()` (a `useq.MDASequence`). Returns
        the run; iterate it for the plan's frames, each with its `index`
        ({"t": time point, "z": plane}). With `out` (NAME.ome.zarr, NAME.tif;
        relative to this program's working folder) the server writes the
        plan's dataset as `acquire --plan` does; the ended run's `files` name
        it. A plan the server cannot run raises ApiError("invalid_params")
        naming the field and why.

        With `between`, the server holds the plan after each event until the
        hook has run: `between(next_event)` gets the next event's index and
        may change settings (`scope.settings[...] = ...`, `set_laser`) for
        it; it runs on the run's own background thread "kestrava plan hook"
        (never the caller's nor the connection's reader), one event at a
        time. A hook that raises stops the plan (the error comes from
        `wait()` as CallbackError); one that takes longer than
        `between_timeout` seconds, or a client that disconnects while the
        plan runs, ends the plan on the server with that cause, the whole
        time points kept."""
        handlers = self._handlers.joined(Handlers([on_frame] if on_frame else [], [on_section] if on_section else [],
                                                  [on_end] if on_end else []))
        run = PlanRun(self, handlers, images, buffer_bytes, between)
        params: dict[str, Any] = {"plan": _plan_json(plan)}
        if between is not None:
            params["hold_between"] = True
            params["hold_timeout_s"] = float(between_timeout)
        if out is not None:
            params["out"] = str(Path(out).expanduser().absolute())
        if overwrite:
            params["overwrite"] = True
        self._follow(run, "plan.run", params)
        return run

    def plan_state(self) -> dict[str, Any]:
        """The plan under way or last run: state, event k of n, time to the next
        time point, each time point's planned and actual start, the outcome."""
        return self.call("plan.state")

    def _choose_trigger(self, trigger: str | None, timeout: float | None) -> None:
        changes: dict[str, Any] = {}
        if trigger is not None:
            terminal, _, edge = trigger.partition(":")
            if edge not in ("", "rising", "falling"):
                raise ValueError(f"trigger {trigger!r}: the edge is rising or falling")
            changes.update(TERMINAL=terminal.upper(), FALLINGEDGE=edge == "falling")
        if timeout is not None:
            changes["TIMEOUT"] = timeout
        if changes:
            self.call("settings.set", values=changes)

    def observe(self, buffer_bytes: int = DEFAULT_BUFFER_BYTES) -> ScanRun:
        """Follows the scan running now, whoever started it, from its next
        frame (a run that has ended already when nothing runs)."""
        run = ScanRun(self, self._handlers, True, buffer_bytes)
        state = ScanState.from_json(self._follow(run, "scan.state", {}))
        if state.state == "idle":
            run.end(state.outcome)
        return run

    def pause(self) -> ScanState:
        """No new frame of the running scan starts until `resume()`; the frame
        being scanned is finished and kept. Refused for a stack that goes out
        as one stream."""
        return ScanState.from_json(self.call("scan.pause"))

    def resume(self) -> ScanState:
        """Frames of the paused scan start again."""
        return ScanState.from_json(self.call("scan.resume"))

    def stop(self) -> ScanState:
        """Stops the running scan as Stop does; `stopped` tells whether one ran."""
        return ScanState.from_json(self.call("scan.stop"))

    @overload
    def wait(self, what: Literal["end"], timeout: float = ...) -> Outcome: ...

    @overload
    def wait(self, what: Literal["frame", "section"] = ..., timeout: float = ...) -> dict[str, Any]: ...

    def wait(self, what: WaitFor = "frame", timeout: float = 600.0) -> dict[str, Any] | Outcome:
        """Waits for the next "frame", completed "section" (their event data),
        or the scan's "end" (its outcome)."""
        result, _ = self._link.call("scan.wait", {"for": what, "timeout_s": timeout}, extra_wait=timeout)
        return Outcome.from_json(result) if what == "end" else result

    def frames(self, limit: int | None = None) -> Iterator[Frame]:
        """The frames of the run this client started last, from its first
        frame, or of the scan running now (from its next frame), until the
        scan ends or `limit` frames have come."""
        run = self._run if self._run is not None and not self._run.ended else self.observe()
        return run.frames(limit)

    def image(self, channel: int | None = None, section: int | None = None) -> Image:
        """The channel images of the frame on hand, or of a stored section of the
        last scan, with the acquisition record."""
        params: dict[str, Any] = {}
        if channel is not None:
            params["channel"] = channel
        if section is not None:
            params["section"] = section
        result, blocks = self.call_with_blocks("image", **params)
        return image_of(result, blocks)

    @property
    def z(self) -> float:
        """The focus position (um)."""
        position: float = self.call("z.get")["position_um"]
        return position

    def move_z(self, position_um: float, wait: bool = True, timeout: float = 30.0) -> float:
        """Moves the focus to an absolute position (um); by default waits until it is
        there, and raises ApiError ("failed") when the drive did not confirm the move."""
        self.call("z.move", position_um=position_um)
        deadline = time.monotonic() + timeout
        while wait and self.call("z.get")["busy"]:
            if time.monotonic() > deadline:
                raise TimeoutError("the focus did not reach its position")
            time.sleep(0.05)
        focus = self.call("z.get")
        if wait and focus.get("fault"):
            raise ApiError("failed", focus["fault"])
        position: float = focus["position_um"]
        return position

    def lasers(self) -> list[dict[str, Any]]:
        """Each laser: name, active, intensity_percent, output_volts, output_pending."""
        lasers: list[dict[str, Any]] = self.call("lasers.get")["lasers"]
        return lasers

    def set_laser(self, index: int, active: bool | None = None, intensity_percent: float | None = None) -> None:
        """Switches laser `index` (from 0) on or off and/or sets its intensity (0 to 100 %)."""
        params: dict[str, Any] = {"index": index}
        if active is not None:
            params["active"] = active
        if intensity_percent is not None:
            params["intensity_percent"] = intensity_percent
        self.call("lasers.set", **params)

    def align(self, channel: int = 0) -> dict[str, Any]:
        """Measures the bidirectional phase delay from the last frame and takes it."""
        return self.call("align", channel=channel)

    def export(self, path: str | os.PathLike[str], overwrite: bool = False) -> list[str]:
        """Exports the last scan's sections: TIFF files for NAME.tif or
        NAME.ome.tif, one OME-Zarr store for NAME.ome.zarr (Zarr version 2, or
        3 with shards when settings["ZARRVERSION"] is 3); returns the names
        written. A relative path lies in this program's working folder (not
        the server's). An existing target raises ApiError("exists") naming it."""
        out = Path(path).expanduser().absolute()
        files: list[str] = self.call("export", out=str(out), overwrite=overwrite)["files"]
        return files

    # ---- following runs ----

    def _follow(self, run: ScanRun, method: str, params: dict[str, Any]) -> dict[str, Any]:
        """Subscribes for `run`, then calls `method`; the run takes the events
        that come after the reply (a scan's first frame comes later than the
        reply that started it)."""
        with self._lock:
            self._starting += 1
        try:
            self._link.call("subscribe", {"events": run.events(), "frames": run.images})
            result, _ = self._link.call(method, params, on_reply=lambda _: self._attach(run))
            return result
        except BaseException:
            with self._lock:
                self._starting -= 1
                quiet = self._run is None or self._run.ended
            if quiet:
                self._link.post("unsubscribe", {})
            run.end(Outcome("none", "the scan did not start"))
            raise

    def _attach(self, run: ScanRun) -> None:
        # On the reader thread, before any event after the reply is read.
        with self._lock:
            self._starting -= 1
            self._run = run
        run.when_ended(lambda: self._run_ended(run))

    def _run_ended(self, run: ScanRun) -> None:
        # On the reader thread: a start under way keeps the subscription it made.
        with self._lock:
            if self._run is run:
                self._run = None
            quiet = self._starting == 0 and self._run is None
        if quiet:
            try:
                self._link.post("unsubscribe", {})
            except ConnectionError:
                pass

    def _deliver(self, event: str, data: dict[str, Any], blocks: list[bytes]) -> None:
        run = self._run
        if run is not None:
            run.deliver(event, data, blocks)


__all__ = ["ApiError", "Frame", "Image", "Microscope", "ScanRun", "Settings", "ServerNotRunning"]
