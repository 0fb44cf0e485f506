"""A Z stack into one NumPy array: sections x channels x height x width."""

import numpy as np

from kestrava import Microscope

with Microscope.connect() as scope:
    scope.settings.update(NUMZSECTIONS=10, NUMPIXELSPERZSTEP=2)
    outcome = scope.scan(mode="xyz", wait=True)
    sections = outcome["sections_kept"]
    stack = np.stack([scope.image(section=k).data for k in range(sections)])
    record = scope.image(section=0).record
    print(f"stack {stack.shape}, pixel {record['pixel_size_x_um']:.3f} um, Z step {record['z_step_um']:.3f} um")
    np.save("stack.npy", stack)
