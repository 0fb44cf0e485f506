"""Acquires a 2-channel, 5-section stack on the simulated microscope in both
export layouts and reads the files with tifffile (a reader that is not ours)
and tiffinfo: OME-XML or the ImageJ description recognised, the channel files
of the OME layout one dataset from either file, shapes and axes,
physical sizes, times, and no warning from libtiff's own tool. An STK copy
made by convert shows every plane and its Z distance; copies of the
hyperstack in every format keep its channels apart; a stack taken downwards
keeps its step in every format; a line scan's rows are time for ImageJ, and
an XZ image lies at the depth where it began."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import tifffile
import zarr

OME = "{http://www.openmicroscopy.org/Schemas/OME/2016-06}"
# First-start settings: a fast 500 x 100 frame over the 2000 um field (rows
# five columns apart), Z step one hi-res pixel (2000 um / 1000).
PIXEL_X, PIXEL_Y, Z_STEP = 4.0, 20.0, 2.0


def close(a, b):
    return abs(a - b) <= 1e-6 * abs(b)


def acquire(program, folder, name, extra):
    env = dict(os.environ, KESTRAVA_SETTINGS_DIR=os.path.join(folder, "settings"),
               KESTRAVA_SIM_CLOCK="virtual:0.1")
    env.pop("KESTRAVA_SIM_PROFILE", None)
    out = os.path.join(folder, name)
    run = subprocess.run([program, "acquire", "--simulate", "--out", out] + extra, env=env,
                         capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr
    return [line[len("saved: "):] for line in run.stdout.splitlines() if line.startswith("saved: ")]


def check_one_description(path):
    with tifffile.TiffFile(path) as tif:
        tif.pages.useframes = False  # whole pages, tags and all
        later = [page for page in tif.pages[1:] if "ImageDescription" in page.tags]
        assert not later, f"{path}: a later page has a description"


IMAGEJ_TAGS = (50838, 50839)


def check_tiffinfo(path):
    if shutil.which("tiffinfo") is None:
        return
    run = subprocess.run(["tiffinfo", path], capture_output=True, text=True)
    # ImageJ's own private tags (its labels and Info) are unknown to libtiff, as in ImageJ's files.
    warnings = [line for line in run.stderr.splitlines()
                if line.strip() and not any(f"Unknown field with tag {tag} " in line for tag in IMAGEJ_TAGS)]
    assert run.returncode == 0 and not warnings, f"tiffinfo {path}: {run.stderr}"


# The OME 2016-06 schema's sequences: the children of Image and of Pixels in
# this order, each at most where the schema allows it.
IMAGE_CHILDREN = ["AcquisitionDate", "ExperimenterRef", "Description", "ExperimentRef", "ExperimenterGroupRef",
                  "InstrumentRef", "ObjectiveSettings", "ImagingEnvironment", "StageLabel", "Pixels", "ROIRef",
                  "MicrobeamManipulationRef", "AnnotationRef"]
PIXELS_CHILDREN = ["Channel", "TiffData", "Plane"]


def check_sequence(element, order):
    names = [child.tag[len(OME):] for child in element]
    assert all(name in order for name in names), f"{element.tag}: unexpected children {names}"
    ranks = [order.index(name) for name in names]
    assert ranks == sorted(ranks), f"{element.tag}: children out of the schema's order {names}"


def check_ome_document(path):
    """The document's element order is the schema's, and TiffData maps every
    page once to a plane within the sizes, as the declared order lays them.
    In a dataset spread over files, the TiffData naming this file's UUID map
    its pages, and no plane of the dataset is mapped twice."""
    with tifffile.TiffFile(path) as tif:
        root = ET.fromstring(tif.ome_metadata)
        pages = len(tif.pages)
    own = root.get("UUID")
    for image in root.findall(f"{OME}Image"):
        check_sequence(image, IMAGE_CHILDREN)
        pixels = image.find(f"{OME}Pixels")
        check_sequence(pixels, PIXELS_CHILDREN)
        sizes = {axis: int(pixels.get(f"Size{axis}")) for axis in "ZCT"}
        mapped, everywhere = {}, set()
        for data in pixels.findall(f"{OME}TiffData"):
            assert data.get("PlaneCount") == "1", data.attrib
            plane = tuple(int(data.get(f"First{axis}")) for axis in "ZCT")
            assert all(0 <= plane[i] < sizes[axis] for i, axis in enumerate("ZCT")), (path, data.attrib)
            assert plane not in everywhere, f"{path}: plane {plane} is mapped twice"
            everywhere.add(plane)
            uuid = data.find(f"{OME}UUID")
            if uuid is None or uuid.text == own:
                mapped[int(data.get("IFD"))] = plane
        assert sorted(mapped) == list(range(pages)), f"{path}: TiffData maps pages {sorted(mapped)} of {pages}"
        fast = pixels.get("DimensionOrder")[2:]
        declared = sorted(mapped.values(), key=lambda p: tuple(p["ZCT".index(a)] for a in reversed(fast)))
        assert [mapped[k] for k in range(pages)] == declared, f"{path}: pages not in {pixels.get('DimensionOrder')}"


def check_ome_stack(files):
    """The two channel files are one dataset: opened from either, tifffile
    sees one series of both channels and all sections, each channel's planes
    those of its own file."""
    assert len(files) == 2, files
    for path in files:
        check_tiffinfo(path)
        check_one_description(path)
        check_ome_document(path)
        with tifffile.TiffFile(path) as tif:
            assert tif.is_ome, f"{path}: not seen as OME-TIFF"
            assert len(tif.series) == 1, f"{path}: {len(tif.series)} series"
            series = tif.series[0]
            assert series.axes == "CZYX", f"{path}: axes {series.axes}"
            assert series.shape == (2, 5, 100, 500), f"{path}: shape {series.shape}"
            planes = series.asarray()
            root = ET.fromstring(tif.ome_metadata)
        for channel, own in enumerate(files):
            with tifffile.TiffFile(own) as tif:
                for z, page in enumerate(tif.pages):
                    assert (page.asarray() == planes[channel, z]).all(), f"{path}: channel {channel} plane {z}"
        pixels = root.find(f"{OME}Image/{OME}Pixels")
        assert close(float(pixels.get("PhysicalSizeX")), PIXEL_X), pixels.attrib
        assert close(float(pixels.get("PhysicalSizeY")), PIXEL_Y), pixels.attrib
        assert close(float(pixels.get("PhysicalSizeZ")), Z_STEP), pixels.attrib
        assert pixels.get("PhysicalSizeXUnit") == "\u00b5m", pixels.attrib
        assert [c.get("Name") for c in pixels.findall(f"{OME}Channel")] == ["PMT0", "PMT1"]
        for channel in range(2):
            mine = [p for p in pixels.findall(f"{OME}Plane") if p.get("TheC") == str(channel)]
            times = [float(p.get("DeltaT")) for p in mine]
            assert len(times) == 5 and all(b > a for a, b in zip(times, times[1:])), times
            depths = [float(p.get("PositionZ")) for p in mine]
            steps = [b - a for a, b in zip(depths, depths[1:])]
            assert all(close(s, Z_STEP) for s in steps), depths


def check_stk_copy(program, ome_file, folder):
    """convert of one channel file copies the whole dataset of the set: one
    STK per channel, each plane at its Z distance and dated when it was taken.
    A file whose set is incomplete is copied as its own planes, with one line
    saying so."""
    stk = os.path.join(folder, "copy.stk")
    run = subprocess.run([program, "convert", ome_file, stk], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    dataset = tifffile.imread(ome_file)
    for channel in range(2):
        with tifffile.TiffFile(os.path.join(folder, f"copy.PMT{channel}.stk")) as tif:
            assert tif.is_stk, "not seen as STK"
            assert tif.series[0].shape == (5, 100, 500), f"STK shape {tif.series[0].shape}"
            assert (tif.series[0].asarray() == dataset[channel]).all(), f"STK of channel {channel}"
            distances = list(tif.stk_metadata["ZDistance"])
            assert all(close(d, k * Z_STEP) for k, d in enumerate(distances) if k), distances
            taken = list(tif.stk_metadata["DatetimeCreated"])
            assert all(b > a for a, b in zip(taken, taken[1:])), taken
    alone = os.path.join(folder, "alone")
    os.makedirs(alone)
    shutil.copy(ome_file, alone)
    lone_copy = os.path.join(alone, "copy.ome.tif")
    run = subprocess.run([program, "convert", os.path.join(alone, os.path.basename(ome_file)), lone_copy],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert "a missing file of the set" in run.stderr and len(run.stderr.splitlines()) == 1, run.stderr
    assert (tifffile.imread(lone_copy) == dataset[0]).all(), "the lone file's own planes"


def check_imagej_hyperstack(files):
    assert len(files) == 1 and files[0].endswith("hyper.tif"), files
    check_tiffinfo(files[0])
    check_one_description(files[0])
    with tifffile.TiffFile(files[0]) as tif:
        assert tif.is_imagej, "not seen as an ImageJ file"
        assert not tif.is_ome
        series = tif.series[0]
        assert series.axes == "ZCYX", f"axes {series.axes}"
        assert series.shape == (5, 2, 100, 500), f"shape {series.shape}"
        meta = tif.imagej_metadata
        assert meta["unit"] == "micron" and meta["hyperstack"], meta
        # The channels named as slice labels, the planes and record in Info.
        assert meta["Labels"] == ["PMT0", "PMT1"] * 5, meta.get("Labels")
        info = meta["Info"].splitlines()
        assert "Channels: PMT0, PMT1" in info and "Mode: xyz" in info, info
        places = [line for line in info if line.startswith("Plane C0 ")]
        depths = [float(line.split(": Z ")[1].split(" um")[0]) for line in places]
        assert len(depths) == 5 and all(close(b - a, Z_STEP) for a, b in zip(depths, depths[1:])), places
        assert close(float(meta["spacing"]), Z_STEP), meta
        page = tif.pages[0]
        assert page.tags["ResolutionUnit"].value == 1, "ImageJ's own convention: no unit"
        for tag, size in (("XResolution", PIXEL_X), ("YResolution", PIXEL_Y)):
            numerator, denominator = page.tags[tag].value
            assert close(denominator / numerator, size), (tag, numerator, denominator)


def convert(program, source, target):
    run = subprocess.run([program, "convert", source, target], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr


def check_copies_of_hyperstack(program, hyperstack, folder):
    """Copies of the 2-channel hyperstack keep its channels apart, each plane
    equal to the hyperstack's: an OME-TIFF with every page mapped, an
    OME-Zarr store, and one STK per channel (STK holds one)."""
    planes = tifffile.imread(hyperstack)  # sections, channels, rows, columns
    copy = os.path.join(folder, "hyper-copy.ome.tif")
    convert(program, hyperstack, copy)
    check_ome_document(copy)
    with tifffile.TiffFile(copy) as tif:
        series = tif.series[0]
        assert (series.axes, series.shape) == ("ZCYX", (5, 2, 100, 500)), (series.axes, series.shape)
        assert (series.asarray() == planes).all(), "the OME-TIFF's planes differ from the hyperstack's"
        names = re.findall(r'<Channel [^>]*Name="([^"]*)"', tif.ome_metadata)
        assert names == ["PMT0", "PMT1"], names
    store = os.path.join(folder, "hyper-copy.ome.zarr")
    convert(program, hyperstack, store)
    stored = zarr.open_group(store, mode="r")
    assert [axis["name"] for axis in stored.attrs["multiscales"][0]["axes"]] == ["c", "z", "y", "x"]
    assert (stored["0"][:] == planes.transpose(1, 0, 2, 3)).all(), "the store's planes differ from the hyperstack's"
    convert(program, hyperstack, os.path.join(folder, "hyper-copy.stk"))
    for channel in range(2):
        stk = os.path.join(folder, f"hyper-copy.PMT{channel}.stk")
        with tifffile.TiffFile(stk) as tif:
            assert tif.is_stk and tif.series[0].shape == (5, 100, 500), (stk, tif.series[0].shape)
            assert (tif.series[0].asarray() == planes[:, channel]).all(), f"{stk}: not channel {channel}"


def info_line(program, path, start):
    run = subprocess.run([program, "info", path], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    return next((line for line in run.stdout.splitlines() if line.startswith(start)), None)


def check_downward_stack(program, folder):
    """A stack taken downwards keeps its step in every format: OME gives the
    size and each plane's true depth, ImageJ the size, the store the signed
    step as its scale from the first plane's depth; info says the step."""
    step = ["--mode", "xyz", "--sections", "3", "--step-um", "-2"]
    ome = acquire(program, folder, "down.tif", step)[0]
    with tifffile.TiffFile(ome) as tif:
        pixels = ET.fromstring(tif.ome_metadata).find(f"{OME}Image/{OME}Pixels")
    assert close(float(pixels.get("PhysicalSizeZ")), 2.0), pixels.attrib
    depths = [float(p.get("PositionZ")) for p in pixels.findall(f"{OME}Plane") if p.get("TheC") == "0"]
    assert len(depths) == 3 and all(close(b - a, -2.0) for a, b in zip(depths, depths[1:])), depths
    assert info_line(program, ome, "Z step:") == "Z step: -2 um"
    hyperstack = acquire(program, folder, "down-hyper.tif", step + ["--layout", "imagej"])[0]
    with tifffile.TiffFile(hyperstack) as tif:
        assert close(float(tif.imagej_metadata["spacing"]), 2.0), tif.imagej_metadata
    store = acquire(program, folder, "down.ome.zarr", step)[0]
    image = zarr.open_group(store, mode="r").attrs["multiscales"][0]
    scale, shift = (t[t["type"]] for t in image["datasets"][0]["coordinateTransformations"])
    planes = zarr.open_group(store, mode="r").attrs["kestrava"]["planes"]
    assert close(scale[1], -2.0) and close(shift[1] + 0.0, planes[0]["position_z_um"] + 0.0), (scale, shift)
    assert all(close(shift[1] + scale[1] * k + 1e3, p["position_z_um"] + 1e3) for k, p in enumerate(planes)), planes
    assert info_line(program, store, "Z step:") == "Z step: -2 um"


def ome_planes_and_annotations(path):
    with tifffile.TiffFile(path) as tif:
        root = ET.fromstring(tif.ome_metadata)
    planes = root.findall(f"{OME}Image/{OME}Pixels/{OME}Plane")
    notes = {m.get("K"): m.text for m in root.iter(f"{OME}M")}
    return planes, notes


def check_line_scan_and_xz(program, folder):
    """An XT line scan's rows are time for ImageJ (yunit, the line time as the
    pixel height) and in a store (a time axis); an XZ image's first row lies
    where the focus started, the depth an XY image taken there states, and a
    store puts its rows on the z axis from there."""
    _, notes = ome_planes_and_annotations(acquire(program, folder, "xt.tif", ["--mode", "xt"])[0])
    line_time = float(notes["LineSeconds"])
    with tifffile.TiffFile(acquire(program, folder, "xt-hyper.tif", ["--mode", "xt", "--layout", "imagej"])[0]) as tif:
        assert tif.imagej_metadata.get("yunit") == "sec", tif.imagej_metadata
        numerator, denominator = tif.pages[0].tags["YResolution"].value
        assert close(denominator / numerator, line_time), (numerator, denominator, line_time)
    xy, _ = ome_planes_and_annotations(acquire(program, folder, "at-start.tif", ["--mode", "xy"])[0])
    xz, _ = ome_planes_and_annotations(acquire(program, folder, "xz.tif", ["--mode", "xz"])[0])
    start = float(xy[0].get("PositionZ"))
    assert float(xz[0].get("PositionZ")) == start, (xz[0].attrib, xy[0].attrib)
    # In a store, a line scan's lines lie on a time axis, the line time apart;
    # an XZ image's rows on the z axis, from where the focus started.
    lines = zarr.open_group(acquire(program, folder, "xt.ome.zarr", ["--mode", "xt"])[0], mode="r")
    image = lines.attrs["multiscales"][0]
    assert [(a["name"], a["type"]) for a in image["axes"]] == [("t", "time"), ("c", "channel"), ("y", "space"),
                                                                ("x", "space")], image["axes"]
    assert image["axes"][0]["unit"] == "second", image["axes"]
    scale = image["datasets"][0]["coordinateTransformations"][0]["scale"]
    assert close(scale[0], line_time) and lines["0"].shape == (1000, 2, 1, 500), (scale, lines["0"].shape)
    rows = zarr.open_group(acquire(program, folder, "xz.ome.zarr", ["--mode", "xz", "--step-um", "-2"])[0], mode="r")
    image = rows.attrs["multiscales"][0]
    assert [a["name"] for a in image["axes"]] == ["c", "z", "y", "x"] and rows["0"].shape[1:3] == (10, 1)
    scale, shift = (t[t["type"]] for t in image["datasets"][0]["coordinateTransformations"])
    assert close(scale[1], -2.0) and shift[1] == start, (scale, shift)


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        ome = acquire(program, folder, "stack.tif", ["--mode", "xyz", "--sections", "5"])
        check_ome_stack(ome)
        check_stk_copy(program, ome[0], folder)
        hyperstack = acquire(program, folder, "hyper.tif", ["--layout", "imagej", "--mode", "xyz", "--sections", "5"])
        check_imagej_hyperstack(hyperstack)
        check_copies_of_hyperstack(program, hyperstack[0], folder)
        check_downward_stack(program, folder)
        check_line_scan_and_xz(program, folder)
    print("tifffile and tiffinfo read the export as the program wrote it")


if __name__ == "__main__":
    main()
