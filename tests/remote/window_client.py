"""The client side of the window test: the zoomed hi-res stack through the
window's engine, then a scan the window starts, seen from here. Each step is
printed, so the test driving the window checks its controls at that moment."""

import os
import sys
import time
from pathlib import Path

from kestrava import ApiError, Microscope
from serve_fixture import check_zoomed_hires_stack


def say(line: str) -> None:
    print(line, flush=True)


with Microscope.connect() as scope:
    check_zoomed_hires_stack(scope, Path(os.environ["KESTRAVA_SETTINGS_DIR"]), started=lambda: say("stack started"))
    say("stack checked")
    deadline = time.monotonic() + 60
    while scope.state()["state"] == "idle":
        if time.monotonic() > deadline:
            sys.exit("the window's scan never showed")
        time.sleep(0.05)
    say("window scan seen: " + scope.state()["mode"])
    try:
        scope.scan("xy")
        sys.exit("a second scan was started while the window's ran")
    except ApiError as refused:
        assert refused.code == "busy", refused
    say("second scan refused")
