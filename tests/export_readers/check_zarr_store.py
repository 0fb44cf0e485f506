"""Acquires a 2-channel, 20-section 512 x 512 stack on the simulated
microscope straight into an OME-Zarr store and reads it with zarr and dask
(readers that are not ours): shape, type, chunking, every pixel equal to the
raw section file's sections, the multiscales axes, units and scales equal to
the pixel sizes and Z step of the program's OME-TIFF export, and the 2 x 2
averaged level, the image named by the store's own name. A stack cut short
part way leaves, under the partial name, a store of exactly the sections the
raw file kept, named by that name. A TIFF -> OME-Zarr ->
OME-TIFF conversion keeps pixels and physical sizes."""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import numpy as np
import tifffile
import zarr

OME = "{http://www.openmicroscopy.org/Schemas/OME/2016-06}"
# The simulated microscope's first-start set-up with a 512 x 512 frame: two
# PMTs, their control on AO3, a piezo focus drive on AO2.
SETTINGS = (
    "<KESTRAVASETTINGS><FASTFRAMEWIDTH>512</FASTFRAMEWIDTH><FASTFRAMEHEIGHT>512</FASTFRAMEHEIGHT>"
    "<PHASESHIFT>-4.8e-05</PHASESHIFT><NUMPMTS>2</NUMPMTS><PMT><ENABLED0>T</ENABLED0><ENABLED1>T</ENABLED1>"
    "<VOLTS0>30</VOLTS0><VOLTS1>30</VOLTS1><CONTROL0>3</CONTROL0><CONTROL1>3</CONTROL1></PMT>"
    "<ZSTAGE><STAGETYPE>3</STAGETYPE><ENABLED>T</ENABLED><CONTROLPORT>3</CONTROLPORT>"
    "<ZSCALEFACTOR>0.01</ZSCALEFACTOR></ZSTAGE></KESTRAVASETTINGS>")
RAW_HEADER = 4828
# Simulated seconds after which the board stops: part way through the stack
# (about the 7th of its 20 sections; where exactly depends on how the stack
# steps the focus, so the raw file says how many were kept).
STOP_PART_WAY = "19.5"


def run(program, folder, args, extra_env=None, expect=0):
    # A second of board time at each read: the stacks are scanned ten times
    # faster than real time, with the same samples (the board's time is virtual).
    env = dict(os.environ, KESTRAVA_SETTINGS_DIR=os.path.join(folder, "settings"),
               KESTRAVA_SIM_CLOCK="virtual:1", **(extra_env or {}))
    env.pop("KESTRAVA_SIM_PROFILE", None)
    done = subprocess.run([program] + args, cwd=folder, env=env, capture_output=True, text=True, timeout=400)
    assert done.returncode == expect, f"{args}: exit {done.returncode}\n{done.stderr}"
    return done


def acquire(program, folder, out, sections, extra_env=None, expect=0):
    done = run(program, folder, ["acquire", "--simulate", "--mode", "xyz", "--sections", str(sections), "--out", out],
               extra_env, expect)
    return [line[len("saved: "):] for line in done.stdout.splitlines() if line.startswith("saved: ")]


def raw_sections(folder):
    """The raw section file's sections as (channel, section, y, x)."""
    path = os.path.join(folder, "settings", "kestrava.raw")
    sections, channels, width, height = np.fromfile(path, dtype="<i4", count=4)
    blocks = np.fromfile(path, dtype="<i2", offset=RAW_HEADER, count=sections * channels * width * height)
    return blocks.reshape(sections, channels, height, width).transpose(1, 0, 2, 3).astype(np.uint16)


def ome_sizes(path):
    with tifffile.TiffFile(path) as tif:
        pixels = ET.fromstring(tif.ome_metadata).find(f"{OME}Image/{OME}Pixels")
    return [float(pixels.get(k)) for k in ("PhysicalSizeZ", "PhysicalSizeY", "PhysicalSizeX")]


def two_by_two(image):
    sums = image[0::2, 0::2].astype(np.uint32) + image[1::2, 0::2] + image[0::2, 1::2] + image[1::2, 1::2]
    return ((sums + 2) // 4).astype(np.uint16)


def check_store(path, raw, sizes):
    group = zarr.open_group(path, mode="r")
    level0 = group["0"]
    assert level0.shape == raw.shape, level0.shape
    assert level0.dtype == np.uint16 and level0.chunks == (1, 1, 512, 512), (level0.dtype, level0.chunks)
    assert np.array_equal(level0[:], raw), "pixels differ from the raw sections"
    multiscale = group.attrs["multiscales"][0]
    # Named by its own name, not the hidden one it was written under.
    name = os.path.basename(path)
    assert multiscale["name"] == name and group.attrs["omero"]["name"] == name, (multiscale["name"], name)
    axes = multiscale["axes"]
    assert [a["name"] for a in axes] == ["c", "z", "y", "x"], axes
    assert all(a.get("unit") == "micrometer" for a in axes[1:]), axes
    scale = multiscale["datasets"][0]["coordinateTransformations"][0]["scale"]
    assert np.allclose(scale[1:], sizes, rtol=1e-9), (scale, sizes)
    level1 = group["1"]
    assert level1.shape == raw.shape[:2] + (256, 256), level1.shape
    assert np.array_equal(level1[1, 0], two_by_two(raw[1, 0])), "level 1 is not the 2 x 2 average"
    assert [c["label"] for c in group.attrs["omero"]["channels"]] == ["PMT0", "PMT1"]
    # The grey palette in use: each channel in its merged-view colour.
    assert [c["color"] for c in group.attrs["omero"]["channels"]] == ["00FF00", "FF0000"]
    records = group.attrs["kestrava"]["acquisition"]
    assert len(records) == raw.shape[1]
    # The records name their fields as the API's records do.
    assert records[0]["channels"][1]["name"] == "PMT1" and records[0]["pixel_dwell_s"] > 0, records[0]
    detectors = [c.get("detector") for c in group.attrs["kestrava"]["channels"]]
    assert detectors == ["PMT0", "PMT1"], detectors


def check_with_dask(path, raw):
    import dask.array
    stack = dask.array.from_zarr(path, component="0")
    assert stack.shape == raw.shape and int(stack.sum().compute()) == int(raw.sum(dtype=np.uint64))


def check_round_trip(program, folder, tif):
    run(program, folder, ["convert", tif, "mid.ome.zarr"])
    run(program, folder, ["convert", "mid.ome.zarr", "back.ome.tif"])
    assert np.array_equal(tifffile.imread(tif), tifffile.imread(os.path.join(folder, "back.ome.tif")))
    assert np.allclose(ome_sizes(tif), ome_sizes(os.path.join(folder, "back.ome.tif")), rtol=1e-9)


def main(program):
    with tempfile.TemporaryDirectory() as folder:
        os.makedirs(os.path.join(folder, "settings"))
        with open(os.path.join(folder, "settings", "kestrava settings.xml"), "w") as f:
            f.write(SETTINGS)
        tifs = acquire(program, folder, "short.tif", 2)
        sizes = ome_sizes(os.path.join(folder, tifs[0]))

        assert acquire(program, folder, "stack.ome.zarr", 20) == ["stack.ome.zarr"]
        raw = raw_sections(folder)
        assert raw.shape == (2, 20, 512, 512), raw.shape
        check_store(os.path.join(folder, "stack.ome.zarr"), raw, sizes)
        check_with_dask(os.path.join(folder, "stack.ome.zarr"), raw)
        info = run(program, folder, ["info", "stack.ome.zarr"]).stdout
        assert "Shape: 2 x 20 x 512 x 512 (uint16)" in info and "Frames: 40" in info, info

        cut = acquire(program, folder, "cut.ome.zarr", 20, {"KESTRAVA_SIM_STOP_AFTER": STOP_PART_WAY},
                      expect=1)
        assert cut == ["cut.partial.ome.zarr"], cut
        raw = raw_sections(folder)
        assert 3 <= raw.shape[1] < 20, raw.shape
        check_store(os.path.join(folder, "cut.partial.ome.zarr"), raw, sizes)
        assert not os.path.exists(os.path.join(folder, "cut.ome.zarr"))

        check_round_trip(program, folder, os.path.join(folder, tifs[0]))
        leftovers = [name for name in os.listdir(folder) if name.startswith(".~")]
        assert not leftovers, leftovers
    print("zarr and dask read the acquired stores as acquired")


if __name__ == "__main__":
    main(sys.argv[1])
