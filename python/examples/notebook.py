"""A session as in a notebook: a Z stack into one array, a repeated scan
followed by a callback, and the stack exported as an OME-Zarr store in the
working folder. Run it against `kestrava serve --simulate`."""

import numpy as np

from kestrava import Frame, Microscope

with Microscope.connect() as scope:
    # A stack of 5 sections, 2 um apart, every frame read as it comes.
    scope.settings.update(NUMZSECTIONS=5, NUMPIXELSPERZSTEP=2, NUMAVERAGES=1)
    stack_run = scope.scan("xyz")
    stack = np.stack([frame.data for frame in stack_run])
    print(f"stack {stack.shape} {stack.dtype}, outcome {stack_run.wait().end}")

    # A repeated scan: the callback runs on the client's own thread for each
    # frame; the loop here only waits for the tenth.
    brightness: list[float] = []

    def note(frame: Frame) -> None:
        brightness.append(float(frame.data.mean()))

    with scope.scan("xy", repeat=True, on_frame=note) as repeated:
        for n, _ in enumerate(repeated, start=1):
            if n == 10:
                break
    print(f"{len(brightness)} frames, mean brightness {np.mean(brightness):.1f}, {repeated.wait().end}")

    # The repeated scan replaced the stack in the raw section file: scan it again and export it.
    scope.scan("xyz", wait=True)
    print("saved:", *scope.export("stack.ome.zarr", overwrite=True))
