"""A stack handed to Dask: acquired, exported as an OME-Zarr store, then a
maximum projection and each section's mean computed by the workers of a
`dask.distributed` cluster. The store is the hand-off: on a cluster of
machines the same code runs with `Client("tcp://scheduler:8786")` and the
store on a folder every worker reads."""

from __future__ import annotations

from pathlib import Path

import dask.array as da
import numpy as np
import numpy.typing as npt
from distributed import Client, LocalCluster

from kestrava import Microscope


def section_statistics(store: str | Path, client: Client) -> tuple[npt.NDArray[np.uint16], npt.NDArray[np.float64]]:
    """The maximum projection over Z (channels x height x width) and the mean
    of each section of each channel (channels x sections) of a stack's store,
    computed on the client's cluster."""
    stack = da.from_zarr(str(store), component="0")  # c, z, y, x, one chunk per channel of a section
    projection, means = client.compute([stack.max(axis=1), stack.mean(axis=(2, 3))], sync=True)
    return np.asarray(projection, dtype=np.uint16), np.asarray(means, dtype=np.float64)


def main() -> None:
    """Acquires a stack of 6 sections and hands it to a local cluster of two workers."""
    with Microscope.connect() as scope:
        scope.settings.update(NUMZSECTIONS=6, NUMPIXELSPERZSTEP=2, NUMAVERAGES=1)
        scope.scan("xyz", wait=True)
        store = scope.export("stack.ome.zarr", overwrite=True)[0]
    with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster, Client(cluster) as client:
        projection, means = section_statistics(store, client)
    print(f"projection {projection.shape}, brightest {projection.max()}")
    for channel, row in enumerate(means):
        print(f"channel {channel}: section means", " ".join(f"{m:.1f}" for m in row))


if __name__ == "__main__":
    main()
