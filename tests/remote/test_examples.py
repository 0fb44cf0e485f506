"""What a Python user is given runs as written: the README's example and the
scripts in python/examples against `kestrava serve --simulate`, each in a
fresh working folder; and the package installs with pip into a virtual
environment and carries the program's version."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np

from serve_fixture import ServedMicroscope, read_raw_section

SOURCE = Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE / "python" / "examples"
# Examples that need a display are run by their own tests.
NEEDS_A_DISPLAY = {"live_viewer.py"}


def readme_example() -> str:
    """The Python block the README marks as its example."""
    text = (SOURCE / "README.md").read_text()
    found = re.search(r"<!-- python-example -->\n```python\n(.*?)```", text, re.S)
    assert found, "the README has no marked Python example"
    return found.group(1)


class ExamplesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        # Larger steps of the simulated clock and small fast frames keep the
        # scripts short; they set what else they need themselves.
        cls.server = ServedMicroscope(clock="virtual:0.5")
        with cls.server.connect() as scope:
            scope.settings.update(FASTFRAMEWIDTH=200, FASTFRAMEHEIGHT=50)

    @classmethod
    def tearDownClass(cls) -> None:
        cls.server.stop()

    def run_script(self, *arguments: str) -> tuple[subprocess.CompletedProcess[str], Path]:
        folder = Path(tempfile.mkdtemp(prefix="example-", dir=os.environ.get("KESTRAVA_TEST_ROOT")))
        env = dict(os.environ, KESTRAVA_SETTINGS_DIR=str(self.server.folder))
        done = subprocess.run([sys.executable, *arguments], cwd=folder, env=env, capture_output=True, text=True,
                              timeout=240)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done, folder

    def test_the_readme_example_runs_as_written_and_writes_into_the_working_folder(self) -> None:
        done, folder = self.run_script("-c", readme_example())
        self.assertIn("completed", done.stdout)
        self.assertTrue((folder / "stack.ome.zarr" / ".zattrs").is_file(), os.listdir(folder))

    def test_every_example_runs(self) -> None:
        for script in sorted(EXAMPLES.glob("*.py")):
            if script.name in NEEDS_A_DISPLAY:
                continue
            with self.subTest(script.name):
                self.run_script(str(script))

    def test_dask_workers_project_the_exported_store_as_numpy_does_the_raw_sections(self) -> None:
        from distributed import Client, LocalCluster

        sys.path.insert(0, str(EXAMPLES))
        try:
            from dask_projection import section_statistics
        finally:
            sys.path.remove(str(EXAMPLES))
        folder = Path(tempfile.mkdtemp(prefix="dask-", dir=os.environ.get("KESTRAVA_TEST_ROOT")))
        with self.server.connect() as scope:
            scope.settings.update(NUMZSECTIONS=4, NUMAVERAGES=1)
            self.assertEqual(scope.scan("xyz", wait=True).end, "completed")
            store = scope.export(folder / "stack.ome.zarr")[0]
        raw = np.stack([read_raw_section(self.server.folder / "kestrava.raw", k) for k in range(4)], axis=1)
        with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            self.assertEqual(len(client.scheduler_info()["workers"]), 2)
            projection, means = section_statistics(store, client)
        self.assertTrue(np.array_equal(projection, raw.max(axis=1)))
        self.assertTrue(np.allclose(means, raw.mean(axis=(2, 3)), rtol=0, atol=1e-9))


class PackageTest(unittest.TestCase):
    def test_the_package_carries_the_programs_version(self) -> None:
        import kestrava

        program = subprocess.run([os.environ["KESTRAVA_PROGRAM"], "--version"], capture_output=True, text=True,
                                 timeout=60)
        self.assertEqual(program.stdout.split()[-1], kestrava.__version__)

    def test_pip_installs_it_into_a_virtual_environment_without_the_network(self) -> None:
        work = Path(tempfile.mkdtemp(prefix="package-", dir=os.environ.get("KESTRAVA_TEST_ROOT")))
        # A copy, so the build leaves nothing in the source tree.
        shutil.copytree(SOURCE / "python", work / "python", ignore=shutil.ignore_patterns("__pycache__"))
        subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(work / "env")], check=True,
                       timeout=120)
        python = work / "env" / "bin" / "python"
        env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        install = subprocess.run([str(python), "-m", "pip", "install", "--no-index", "--no-build-isolation",
                                  str(work / "python")], env=env, capture_output=True, text=True, timeout=240)
        self.assertEqual(install.returncode, 0, install.stdout + install.stderr)
        probe = ("import kestrava, pathlib; from kestrava import Microscope, ScanRun; "
                 "print(kestrava.__version__, (pathlib.Path(kestrava.__file__).parent / 'py.typed').is_file(), "
                 "kestrava.__file__)")
        found = subprocess.run([str(python), "-c", probe], cwd=work, env=env, capture_output=True, text=True,
                               timeout=60)
        self.assertEqual(found.returncode, 0, found.stderr)
        version, typed, where = found.stdout.split()
        import kestrava

        self.assertEqual((version, typed), (kestrava.__version__, "True"))
        self.assertTrue(where.startswith(str(work / "env")), where)


if __name__ == "__main__":
    unittest.main()
