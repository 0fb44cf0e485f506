"""Datasets of time points of stacks, streamed plane by plane by the program's
dataset writer, read by tifffile and zarr: the OME-TIFF channel files are one
series of every time point, channel and step from either file; the ImageJ
hyperstack has its frames; the store's axes are t, c, z, y, x with the time
step and Z step as scale. A dataset cut short opens with the time point
begun, its steps never taken as zeros, and says it is partial."""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import numpy
import tifffile
import zarr

from check_with_tifffile import IMAGE_CHILDREN, OME, PIXELS_CHILDREN, check_one_description, check_sequence

TIME_POINTS, STEPS, CHANNELS, HEIGHT, WIDTH = 3, 4, 2, 16, 32


def expected(cut):
    """Each plane's value as the writer made it, t, c, z; zero where never taken."""
    values = numpy.zeros((TIME_POINTS, CHANNELS, STEPS), dtype=numpy.uint16)
    for t in range(TIME_POINTS):
        for c in range(CHANNELS):
            for z in range(STEPS):
                if not cut or t == 0 or (t == 1 and z == 0):
                    values[t, c, z] = 1000 * t + 100 * c + z + 1
    return values[:2] if cut else values


def check_ome_set(folder, name, cut):
    truth = expected(cut)
    for channel in range(CHANNELS):
        path = os.path.join(folder, f"{name}.PMT{channel}.ome.tif")
        check_one_description(path)
        with tifffile.TiffFile(path) as tif:
            assert tif.is_ome and len(tif.series) == 1, path
            series = tif.series[0]
            assert series.axes == "TCZYX", f"{path}: axes {series.axes}"
            assert series.shape == truth.shape + (HEIGHT, WIDTH), f"{path}: shape {series.shape}"
            planes = series.asarray()
            root = ET.fromstring(tif.ome_metadata)
        assert (planes[:, :, :, 0, 0] == truth).all() and (planes == planes[:, :, :, :1, :1]).all(), path
        image = root.find(f"{OME}Image")
        check_sequence(image, IMAGE_CHILDREN)
        pixels = image.find(f"{OME}Pixels")
        check_sequence(pixels, PIXELS_CHILDREN)
        assert float(pixels.get("TimeIncrement")) == 20.0 and pixels.get("TimeIncrementUnit") == "s", pixels.attrib
        taken = {(int(p.get("TheT")), int(p.get("TheC")), int(p.get("TheZ"))): float(p.get("DeltaT"))
                 for p in pixels.findall(f"{OME}Plane")}
        assert sorted(taken) == sorted(zip(*numpy.nonzero(truth))), f"{path}: planes {sorted(taken)}"
        assert all(taken[(t, c, z)] == 20.0 * t + 0.25 * z for t, c, z in taken), taken
        colours = [int(c.get("Color")) & 0xFFFFFFFF for c in pixels.findall(f"{OME}Channel")]
        assert colours == [0x00FF00FF, 0xFF0000FF], f"{path}: channel colours {colours}"
        notes = {m.get("K"): m.text for m in root.iter(f"{OME}M")}
        assert (notes.get("Partial") == "true") == cut, f"{path}: annotations {notes}"


def check_hyperstack(folder, name, cut):
    truth = expected(cut)
    path = os.path.join(folder, f"{name}.tif")
    with tifffile.TiffFile(path) as tif:
        assert tif.is_imagej, path
        meta = tif.imagej_metadata
        assert meta["frames"] == truth.shape[0] and meta["slices"] == STEPS and meta["channels"] == CHANNELS, meta
        assert meta["finterval"] == 20.0 and meta["spacing"] == 2.0, meta
        assert meta["Labels"][:2] == ["PMT0", "PMT1"], meta["Labels"]
        assert ("Partial:" in meta["Info"]) == cut, meta["Info"]
        assert list(meta["Ranges"]) == [0.0, 4000.0, 0.0, 2000.0], meta["Ranges"]
        luts = meta["LUTs"]
        assert [tuple(int(v) for v in lut[:, 255]) for lut in luts] == [(0, 255, 0), (255, 0, 0)], luts
        series = tif.series[0]
        assert series.axes == "TZCYX", series.axes
        planes = series.asarray()
    assert (planes[:, :, :, 0, 0] == truth.transpose(0, 2, 1)).all(), path


def check_store(folder, name, cut):
    truth = expected(cut)
    group = zarr.open_group(os.path.join(folder, f"{name}.ome.zarr"), mode="r")
    image = group.attrs["multiscales"][0]
    assert [(a["name"], a["type"]) for a in image["axes"]] == [
        ("t", "time"), ("c", "channel"), ("z", "space"), ("y", "space"), ("x", "space")], image["axes"]
    scale = image["datasets"][0]["coordinateTransformations"][0]["scale"]
    assert scale == [20.0, 1.0, 2.0, 0.75, 0.5], scale
    assert image["name"] == f"{name}.ome.zarr", image["name"]
    planes = numpy.asarray(group["0"])
    assert planes.shape == truth.shape + (HEIGHT, WIDTH), planes.shape
    assert (planes[:, :, :, 0, 0] == truth).all()
    assert group.attrs["kestrava"]["partial"] == cut
    shown = [(c["color"], c["window"]["end"]) for c in group.attrs["omero"]["channels"]]
    assert shown == [("00FF00", 4000), ("FF0000", 2000)], shown


def main(program):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([program, folder], check=True, timeout=60)
        for name, cut in (("whole", False), ("cut", True)):
            check_ome_set(folder, name, cut)
            check_hyperstack(folder, name, cut)
            check_store(folder, name, cut)
    print("tifffile and zarr read time points of stacks as they were written")


if __name__ == "__main__":
    main(sys.argv[1])
