"""The wheel the build made: it installs into a fresh virtual environment without a compiler or
the network, `import vesk` works there from any directory, and the example host runs a filling
from it; its RECORD names every file with its hash; its libraries find each other beside them
and nowhere else; its metadata carries the packages' licence; mypy --strict finds nothing in the
installed package; the libraries of an installed package are used instead when VESK_LIBRARY_DIR
names them."""

from __future__ import annotations

import base64
import csv
import hashlib
import importlib.util
import io
import os
import re
import shutil
import subprocess
import sys
import venv
import zipfile
from pathlib import Path
from typing import Dict, List

import pytest

WHEEL = Path(os.environ["VESK_WHEEL"])


@pytest.fixture(scope="module")
def env(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """A fresh environment (with pip, without the system's packages) that has the wheel."""
    root = tmp_path_factory.mktemp("venv")
    venv.create(root, with_pip=True, system_site_packages=False, symlinks=True)
    run(root, [str(root / "bin" / "pip"), "install", "--no-index", "--no-deps", "--no-cache-dir", str(WHEEL)])
    return root


def clean_environment(root: Path) -> Dict[str, str]:
    # Nothing of the build: no PYTHONPATH, only the environment's own programs on the path, and
    # no compiler to be had.
    kept = ("LD_PRELOAD", "ASAN_OPTIONS", "TSAN_OPTIONS", "WINDIR", "HOME")
    keep = {k: v for k, v in os.environ.items() if k in kept}
    return {**keep, "PATH": str(root / "bin"), "CC": "false", "CXX": "false", "PIP_NO_INDEX": "1"}


def run(root: Path, command: list, cwd: Path = Path("/"), extra: Dict[str, str] = {}) -> str:
    done = subprocess.run(command, cwd=cwd, env={**clean_environment(root), **extra}, capture_output=True, text=True)
    assert done.returncode == 0, f"{command} exited {done.returncode}:\n{done.stdout}\n{done.stderr}"
    return done.stdout


def test_the_wheels_name_and_record() -> None:
    tag = "win32" if os.name == "nt" else f"linux_{os.uname().machine}"
    assert WHEEL.name == f"vesk-{WHEEL.name.split('-')[1]}-py3-none-{tag}.whl"
    with zipfile.ZipFile(WHEEL) as z:
        info = next(n for n in z.namelist() if n.endswith(".dist-info/RECORD"))
        rows = list(csv.reader(io.TextIOWrapper(z.open(info), "utf-8")))
        listed = {name for name, _, _ in rows}
        assert listed == set(z.namelist())
        for name, digest, size in rows:
            if name == info:
                continue
            data = z.read(name)
            expected = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            assert (digest, int(size)) == (expected, len(data)), name
        names = set(z.namelist())
    assert {"vesk/__init__.py", "vesk/py.typed", "vesk/_lib/libVESK.so.2", "vesk/_lib/libVESKC.so.2",
            "vesk/_lib/libVESKSim.so.2"} <= names


def test_import_in_a_fresh_environment(env: Path, tmp_path: Path) -> None:
    python = str(env / "bin" / "python")
    out = run(env, [python, "-c", "import vesk, vesk._native as n; print(vesk.__version__, vesk.__file__);"
                                  "print(n.libraries().directory, vesk.version())"], cwd=tmp_path)
    first, second = out.splitlines()
    version, where = first.split()
    assert WHEEL.name.startswith(f"vesk-{version}-") and where.startswith(str(env))
    assert second.startswith(str(env)) and second.endswith(f"_lib {tuple(map(int, version.split('.')))}")


def test_the_example_host_runs_from_the_environment(env: Path, tmp_path: Path) -> None:
    host = Path(os.environ["VESK_EXAMPLES"]) / "python-host" / "host.py"
    out = run(env, [str(env / "bin" / "python"), str(host), "--trace", "wire.log"], cwd=tmp_path)
    assert "20.00 l, 912.00, counter 12365.00 l" in out
    assert "        0.000 ch03 > 10" in (tmp_path / "wire.log").read_text().splitlines()


def test_installed_libraries_by_the_environment_variable(env: Path, tmp_path: Path) -> None:
    python = str(env / "bin" / "python")
    build = os.environ["VESK_BUILD_DIR"]
    out = run(env, [python, "-c", "import vesk._native as n; print(n.libraries().directory)"], cwd=tmp_path,
              extra={"VESK_LIBRARY_DIR": build})
    assert out.strip() == build
    done = subprocess.run([python, "-c", "import vesk; vesk.Simulator()"], cwd=tmp_path, capture_output=True, text=True,
                          env={**clean_environment(env), "VESK_LIBRARY_DIR": str(tmp_path / "nowhere")})
    assert done.returncode != 0 and "the VESK libraries cannot be loaded" in done.stderr
    assert str(tmp_path / "nowhere") in done.stderr


@pytest.mark.skipif(os.name == "nt", reason="ELF libraries only")
def test_the_libraries_run_path_is_their_own_folder(tmp_path: Path) -> None:
    # The build tree's run path (its folder and an empty entry, the current directory) would take
    # a host that loads the wheel's libVESKC.so.2 to the build tree's libVESK.so.2, or to
    # whatever lies in its current directory.
    readelf = shutil.which("readelf")
    if readelf is None:
        pytest.skip("readelf (binutils) is not installed")
    with zipfile.ZipFile(WHEEL) as z:
        names = [n for n in z.namelist() if n.startswith("vesk/_lib/")]
        z.extractall(tmp_path, names)
    paths: Dict[str, List[str]] = {}
    for name in names:
        dynamic = subprocess.run([readelf, "-d", str(tmp_path / name)], capture_output=True, text=True, check=True)
        paths[Path(name).name] = re.findall(r"\((?:RPATH|RUNPATH)\)\s+Library r(?:un)?path: \[(.*)\]", dynamic.stdout)
    assert paths == {"libVESK.so.2": [], "libVESKC.so.2": ["$ORIGIN"], "libVESKSim.so.2": []}


def test_the_metadata_carries_the_licence(env: Path) -> None:
    copyright_text = (Path(os.environ["VESK_SOURCE_DIR"]) / "cmake" / "deb" / "copyright.in").read_text()
    assert "License: proprietary\n" in copyright_text
    out = run(env, [str(env / "bin" / "python"), "-c",
                    "import importlib.metadata as m; d = m.distribution('vesk');"
                    "print(d.metadata['License']); print(d.metadata.get_all('Classifier')[0]);"
                    "print(d.read_text('LICENSE'), end='')"])
    name, classifier, text = out.split("\n", 2)
    assert (name, classifier) == ("proprietary", "License :: Other/Proprietary License")
    assert text.startswith("VESK is not published under a free or open-source licence.")
    assert text.endswith("rights reserved.\n")
    assert " ".join(text.split()) in " ".join(copyright_text.split())


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None,
                    reason="mypy is not installed (scripts/setup installs python3-mypy)")
def test_mypy_strict_finds_nothing_in_the_installed_package(env: Path, tmp_path: Path) -> None:
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--python-executable", str(env / "bin" / "python"),
                           "--cache-dir", str(tmp_path / "cache"), "-p", "vesk"],
                          cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.startswith("Success: no issues found")
