"""A live loop: the mean brightness of every frame of a repeated scan."""

from kestrava import Microscope

with Microscope.connect() as scope:
    scope.scan(mode="xy", repeat=True)
    try:
        for n, frame in enumerate(scope.frames(limit=20)):
            means = ", ".join(f"{name} {frame.channel(name).mean():8.1f}" for name in frame.channels)
            print(f"frame {n + 1}: {means}")
    finally:
        scope.stop()
