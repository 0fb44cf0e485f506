"""What the server reports, as typed values: the acquisition record of an
image, the state of the scan engine and the outcome of a scan.

Each value also answers `value["name"]` like the dictionaries older scripts
were given."""

from __future__ import annotations

from dataclasses import dataclass, field, fields
from typing import Any, Literal, Mapping, TypeVar, cast

# The server's mode table names the modes (Microscope.modes()): "xy", "xyz", ...
Mode = str
Zoom = Literal["same", "full", "in", "out"]
WaitFor = Literal["frame", "section", "end"]
End = Literal["none", "completed", "stopped", "fault"]
StateName = Literal["idle", "waiting", "scanning"]

_Typed = TypeVar("_Typed", bound="_Fields")


class _Fields:
    """Dictionary-style reading of a dataclass's fields."""

    def __getitem__(self, name: str) -> Any:
        """The field `name`, as `record["pixel_size_x_um"]`."""
        if name not in {f.name for f in fields(cast(Any, self))}:
            raise KeyError(name)
        return getattr(self, name)

    def get(self, name: str, default: Any = None) -> Any:
        """The field `name`, or `default` when there is no such field."""
        try:
            return self[name]
        except KeyError:
            return default

    @classmethod
    def _known(cls: type[_Typed], data: Mapping[str, Any]) -> dict[str, Any]:
        names = {f.name for f in fields(cast(Any, cls))}
        return {k: v for k, v in data.items() if k in names}


@dataclass(frozen=True)
class ChannelRecord(_Fields):
    """One channel of an image: its name, input range, gain and PMT control voltage."""

    name: str
    input_range_volts: float = 0.0
    gain_index: int = 0
    control_volts: float = 0.0


@dataclass(frozen=True)
class LaserRecord(_Fields):
    """A laser as it was set while the image was acquired."""

    name: str
    intensity_percent: float = 0.0


@dataclass(frozen=True)
class Record(_Fields):
    """The acquisition record of an image: pixel sizes and Z in micrometres,
    times in seconds, the scan's mode, the channels and lasers."""

    pixel_size_x_um: float
    pixel_size_y_um: float
    z_step_um: float = 0.0
    z_position_um: float = 0.0
    area_um: tuple[float, float, float, float] = (0.0, 0.0, 0.0, 0.0)
    zoom_level: int = 0
    start_time: str = ""
    seconds_since_start: float = 0.0
    pixel_dwell_s: float = 0.0
    line_s: float = 0.0
    frame_s: float = 0.0
    mode: str = ""
    row_axis: str = ""
    bidirectional: bool = False
    phase_delay_s: float = 0.0
    averages: int = 1
    channels: tuple[ChannelRecord, ...] = ()
    lasers: tuple[LaserRecord, ...] = ()
    program: str = ""
    board: str = ""
    # A path line scan's path and the place of each of its columns, (x, y) in um.
    path_points_um: tuple[tuple[float, float], ...] = ()
    column_places_um: tuple[tuple[float, float], ...] = ()

    @classmethod
    def from_json(cls, data: Mapping[str, Any]) -> Record:
        """The record as the server sends it."""
        known = cls._known(data)
        known["area_um"] = tuple(data.get("area_um", (0.0, 0.0, 0.0, 0.0)))
        known["channels"] = tuple(ChannelRecord(**ChannelRecord._known(c)) for c in data.get("channels", ()))
        known["lasers"] = tuple(LaserRecord(**LaserRecord._known(c)) for c in data.get("lasers", ()))
        for places in ("path_points_um", "column_places_um"):
            known[places] = tuple((float(x), float(y)) for x, y in data.get(places, ()))
        return cls(**known)


@dataclass(frozen=True)
class BoardFault(_Fields):
    """The board call that ended a scan: its name, status and the library's text."""

    call: str
    status: int
    text: str


@dataclass(frozen=True)
class Outcome(_Fields):
    """How a scan ended: `end` ("completed", "stopped", "fault", or "none"
    while it runs), why, and how many whole sections were kept."""

    end: End
    reason: str = ""
    sections_kept: int = 0
    board_fault: BoardFault | None = None

    @classmethod
    def from_json(cls, data: Mapping[str, Any]) -> Outcome:
        """The outcome as the server sends it."""
        known = cls._known(data)
        fault = data.get("board_fault")
        known["board_fault"] = BoardFault(**BoardFault._known(fault)) if isinstance(fault, Mapping) else None
        return cls(**known)


@dataclass(frozen=True)
class ScanState(_Fields):
    """The scan engine: "idle", "waiting" (between frames) or "scanning",
    its progress, frame size, pixel sizes, and the last scan's outcome."""

    state: StateName
    mode: str = "xy"
    section: int = 0
    sections: int = 0
    sections_available: int = 0
    average: int = 0
    averages: int = 1
    rows_available: int = 0
    width: int = 0
    height: int = 0
    channels: tuple[str, ...] = ()
    pixel_size_x_um: float = 0.0
    pixel_size_y_um: float = 0.0
    z_step_um: float = 0.0
    zoom_level: int = 0
    paused: bool = False
    outcome: Outcome = field(default_factory=lambda: Outcome("none"))
    stopped: bool = False  # set in the reply of a stop: a scan was running

    @classmethod
    def from_json(cls, data: Mapping[str, Any]) -> ScanState:
        """The state as the server sends it."""
        known = cls._known(data)
        known["channels"] = tuple(data.get("channels", ()))
        known["outcome"] = Outcome.from_json(data.get("outcome", {"end": "none"}))
        return cls(**known)
