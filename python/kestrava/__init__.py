"""Python client of the Kestrava microscope's local API.

    from kestrava import Microscope
    with Microscope.connect() as scope:
        scope.settings["NUMAVERAGES"] = 2
        with scope.scan(mode="xy", hires=True) as run:
            for frame in run:
                print(frame.data.mean())
"""

from kestrava.errors import ApiError, CallbackError, FramesSkipped, ServerNotRunning
from kestrava.images import Frame, Image
from kestrava.client import Microscope, Settings
from kestrava.records import (BoardFault, ChannelRecord, End, LaserRecord, Mode, Outcome, Record, ScanState,
                              StateName, WaitFor, Zoom)
from kestrava.run import PlanRun, ScanRun

# The program's version: a package is used with the program of its version.
__version__ = "0.1.0"

__all__ = ["ApiError", "BoardFault", "CallbackError", "ChannelRecord", "End", "Frame", "FramesSkipped", "Image",
           "LaserRecord", "Microscope", "Mode", "Outcome", "PlanRun", "Record", "ScanRun", "ScanState",
           "ServerNotRunning", "Settings", "StateName", "WaitFor", "Zoom"]
