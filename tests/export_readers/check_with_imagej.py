"""Opens both export layouts in ImageJ, headless (xvfb-run, a -batch macro),
and checks that ImageJ sees the program's pixel sizes in microns and the
hyperstack's channels and slices, its channels' names as slice labels and its
planes and record in its Info property. Skipped (exit 77) when ImageJ is missing.

ImageJ without an OME reader decodes only descriptions of its own, so it takes
an OME-TIFF's X and Y sizes from the resolution tags and cannot know its Z
step: the depth is checked on the hyperstack alone."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from check_with_tifffile import PIXEL_X, PIXEL_Y, Z_STEP, acquire, close  # noqa: E402

MACRO = """
open(getArgument());
getVoxelSize(width, height, depth, unit);
Stack.getDimensions(w, h, channels, slices, frames);
print("calibration " + d2s(width, 9) + " " + d2s(height, 9) + " " + d2s(depth, 9) + " " + unit
      + " " + channels + " " + slices);
"""


# A hyperstack's second channel's slice label, and whether its Info property
# names the channels and the last plane's place.
LABELS_MACRO = """
open(getArgument());
Stack.setChannel(2);
info = getMetadata("Info");
print("labels " + getInfo("slice.label") + " " + (indexOf(info, "Channels: PMT0, PMT1") >= 0)
      + " " + (indexOf(info, "Plane C1 Z4 T0: Z ") >= 0));
"""


def imagej_prints(macro_text, start, path, folder):
    macro = os.path.join(folder, "macro.ijm")
    with open(macro, "w") as f:
        f.write(macro_text)
    run = subprocess.run(["xvfb-run", "-a", "imagej", "-b", macro, path], capture_output=True, text=True,
                         timeout=240)
    for line in (run.stdout + run.stderr).splitlines():
        if line.startswith(start + " "):
            return line.split()[1:]
    raise AssertionError(f"ImageJ printed no {start} for {path}: {run.stdout} {run.stderr}")


def imagej_calibration(path, folder):
    width, height, depth, unit, channels, slices = imagej_prints(MACRO, "calibration", path, folder)
    return float(width), float(height), float(depth), unit, int(channels), int(slices)


def main():
    if shutil.which("imagej") is None or shutil.which("xvfb-run") is None:
        print("skipped: ImageJ (Debian imagej) or xvfb-run is not installed")
        return 77
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        ome = acquire(program, folder, "stack.tif", ["--mode", "xyz", "--sections", "5"])[0]
        hyper = acquire(program, folder, "hyper.tif", ["--layout", "imagej", "--mode", "xyz", "--sections", "5"])[0]
        for path, channels in ((ome, 1), (hyper, 2)):
            width, height, depth, unit, seen_channels, slices = imagej_calibration(path, folder)
            # ImageJ spells micrometres "microns" for unit=micron and "\u00b5m"
            # for centimetre resolution tags.
            assert unit in ("micron", "microns", "\u00b5m"), (path, unit)
            assert close(width, PIXEL_X) and close(height, PIXEL_Y), (path, width, height)
            if path == hyper:
                assert close(depth, Z_STEP), (path, depth)
                assert (seen_channels, slices) == (channels, 5), (path, seen_channels, slices)
                labels = imagej_prints(LABELS_MACRO, "labels", path, folder)
                assert labels == ["PMT1", "1", "1"], labels
    print("ImageJ sees both layouts calibrated")
    return 0


if __name__ == "__main__":
    sys.exit(main())
