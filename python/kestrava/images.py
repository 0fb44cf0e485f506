"""Channel images as NumPy arrays with their acquisition records."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any

import numpy as np
import numpy.typing as npt

from kestrava.records import Record
from kestrava.wire import block_array

Pixels = npt.NDArray[np.uint16]


@dataclass
class Image:
    """Channel images of one frame or stored section.

    `data` is channels x height x width (`uint16`, as the raw section file and
    every exported file hold them); `channels` names them ("PMT0", ...);
    `record` is the acquisition record (pixel sizes in um, Z position, times,
    mode, the channels' gains ...)."""

    data: Pixels
    channels: list[str]
    record: Record
    section: int = 0

    def channel(self, name_or_index: str | int) -> Pixels:
        """One channel's image (height x width), by name ("PMT1") or index."""
        index = name_or_index if isinstance(name_or_index, int) else self.channels.index(name_or_index)
        image: Pixels = self.data[index]
        return image

    @property
    def pixel_size_um(self) -> tuple[float, float]:
        """(x, y) size of a pixel in micrometres."""
        return self.record.pixel_size_x_um, self.record.pixel_size_y_um


@dataclass
class Frame(Image):
    """A frame pushed while a scan runs: which average of which section it is.

    `skipped` counts the frames of the run lost just before this one (the
    client or the server could not hold them while the reader fell behind)."""

    average: int = 1
    averages: int = 1
    complete: bool = True  # the last average of its section
    skipped: int = 0
    info: dict[str, Any] = field(default_factory=dict)

    @property
    def index(self) -> dict[str, int]:
        """Where a plan's frame lies in the plan: {"t": time point, "z": plane}, with "p" (position)
        and "g" (field of the grid) in a plan that moves the stage; empty outside a plan."""
        return {axis: int(self.info[axis]) for axis in ("t", "p", "g", "z") if axis in self.info}


def image_of(body: dict[str, Any], blocks: list[bytes]) -> Image:
    """An image reply or frame event and the blocks that followed it."""
    arrays = [block_array(block, d) for block, d in zip(blocks, body["blocks"])]
    data = np.stack(arrays) if arrays else np.zeros((0, body["height"], body["width"]), np.uint16)
    return Image(data, [d["channel"] for d in body["blocks"]], Record.from_json(body["record"]),
                 body.get("section", 0))


def frame_of(body: dict[str, Any], blocks: list[bytes]) -> Frame:
    """A frame event with its images."""
    image = image_of(body, blocks)
    return Frame(image.data, image.channels, image.record, body["section"], body["average"], body["averages"],
                 body["complete"], 0, body)
