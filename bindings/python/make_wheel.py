#!/usr/bin/env python3
"""Writes the wheel of the Python package ``vesk`` with the shared libraries inside it: no
setuptools, no network, only the standard library.

    make_wheel.py --package DIR --version 2.50.0 --tag linux_x86_64 --stage DIR --out DIR
                  --licence COPYRIGHT [--strip TOOL] FILE=NAME...

The package's sources (DIR) and each library FILE (copied as _lib/NAME) are laid out in the
stage directory exactly as the wheel holds them, so the tests can import the package from there;
the wheel vesk-<version>-py3-none-<tag>.whl in --out is that directory zipped with its
dist-info (METADATA, WHEEL, RECORD with the sha256 of every file, LICENSE). The licence is the
first "License:" stanza of COPYRIGHT, a Debian copyright file: its name in the metadata, its
text in LICENSE. Prints the wheel's path.
"""

from __future__ import annotations

import argparse
import base64
import hashlib
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path
from typing import Tuple

SUMMARY = "VESK-01 dispenser driver and dispenser simulator for Python hosts (ctypes)"
# Fixed times and modes in the archive: the same inputs give the same wheel.
ZIP_TIME = (1980, 1, 1, 0, 0, 0)


def lay_out(package: Path, stage: Path, libraries: list, version: str, strip: str | None) -> None:
    if stage.exists():
        shutil.rmtree(stage)
    ignored = shutil.ignore_patterns("__pycache__", "*.pyc", "_lib", "_version.py")
    shutil.copytree(package, stage / "vesk", ignore=ignored)
    (stage / "vesk" / "_version.py").write_text(f'__version__ = "{version}"\n')
    lib = stage / "vesk" / "_lib"
    lib.mkdir()
    for source, name in libraries:
        target = lib / name
        shutil.copyfile(source, target)
        if strip:
            subprocess.run([strip, "--strip-debug", str(target)], check=True)


def licence_of(copyright_file: Path) -> Tuple[str, str]:
    """The name and the text of the first "License:" stanza of a Debian copyright file."""
    lines = copyright_file.read_text(encoding="utf-8").splitlines()
    for i, line in enumerate(lines):
        if line.startswith("License:"):
            name = line.split(":", 1)[1].strip()
            text = []
            for more in lines[i + 1 :]:
                if not more.startswith(" "):
                    break
                text.append("" if more.strip() == "." else more[1:])
            if name and text:
                return name, "\n".join(text) + "\n"
    raise SystemExit(f"{copyright_file}: no License: stanza with a text")


# The trove classifier of a licence name of the copyright file.
CLASSIFIERS = {"proprietary": "License :: Other/Proprietary License"}


def dist_info(version: str, tag: str, licence: Tuple[str, str]) -> dict:
    name, text = licence
    classifier = CLASSIFIERS.get(name.lower())
    metadata = (
        "Metadata-Version: 2.1\n"
        "Name: vesk\n"
        f"Version: {version}\n"
        f"Summary: {SUMMARY}\n"
        f"License: {name}\n"
        "Requires-Python: >=3.8\n"
        + (f"Classifier: {classifier}\n" if classifier else "")
        + "Classifier: Programming Language :: Python :: 3\n"
        "Classifier: Typing :: Typed\n"
    )
    wheel = (
        "Wheel-Version: 1.0\n"
        "Generator: vesk make_wheel.py\n"
        "Root-Is-Purelib: false\n"
        f"Tag: py3-none-{tag}\n"
    )
    return {"METADATA": metadata, "WHEEL": wheel, "top_level.txt": "vesk\n", "LICENSE": text}


def record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{name},sha256={digest},{len(data)}"


def write_wheel(stage: Path, wheel: Path, version: str, tag: str, licence: Tuple[str, str]) -> None:
    info = f"vesk-{version}.dist-info"
    entries = []
    for path in sorted((stage / "vesk").rglob("*")):
        if path.is_file():
            entries.append((path.relative_to(stage).as_posix(), path.read_bytes(), path.parent.name == "_lib"))
    for name, text in dist_info(version, tag, licence).items():
        entries.append((f"{info}/{name}", text.encode("utf-8"), False))
    record = "\n".join([record_line(n, d) for n, d, _ in entries] + [f"{info}/RECORD,,", ""])
    entries.append((f"{info}/RECORD", record.encode("utf-8"), False))

    partial = wheel.with_name(wheel.name + ".part")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, executable in entries:
            item = zipfile.ZipInfo(name, ZIP_TIME)
            item.compress_type = zipfile.ZIP_DEFLATED
            item.external_attr = (0o100755 if executable else 0o100644) << 16
            z.writestr(item, data)
    partial.replace(wheel)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", type=Path, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--tag", required=True)
    parser.add_argument("--stage", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--licence", type=Path, required=True)
    parser.add_argument("--strip")
    parser.add_argument("libraries", nargs="+", metavar="FILE=NAME")
    args = parser.parse_args()
    libraries = []
    for item in args.libraries:
        source, _, name = item.rpartition("=")
        if not source or not name or "/" in name:
            parser.error(f"{item!r} is not FILE=NAME")
        libraries.append((Path(source), name))

    lay_out(args.package, args.stage, libraries, args.version, args.strip)
    args.out.mkdir(parents=True, exist_ok=True)
    wheel = args.out / f"vesk-{args.version}-py3-none-{args.tag}.whl"
    write_wheel(args.stage, wheel, args.version, args.tag, licence_of(args.licence))
    print(wheel)
    return 0


if __name__ == "__main__":
    sys.exit(main())
