"""Python client of the Kestrava microscope's local API.

    from kestrava import Microscope
    with Microscope.connect() as scope:
        scope.settings["NUMAVERAGES"] = 2
        scope.scan(mode="xy", hires=True)
        for frame in scope.frames():
            print(frame.data.mean())
"""

from kestrava.client import ApiError, Frame, Image, Microscope, Settings

__all__ = ["ApiError", "Frame", "Image", "Microscope", "Settings"]
