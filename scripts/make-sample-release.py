#!/usr/bin/env python3
"""Builds a small release folder: manifest.json and one zip package holding a
tiny game program for this machine's artifact target, or with --windows for the
Windows build's (the game cross-compiled with mingw-w64).

Usage: make-sample-release.py [--windows] [OUT_DIR] [VERSION]"""

import hashlib
import json
import os
import subprocess
import sys
import zipfile


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(65536), b""):
            h.update(chunk)
    return h.hexdigest()


def main():
    args = sys.argv[1:]
    windows = "--windows" in args
    args = [a for a in args if a != "--windows"]
    out = args[0] if len(args) > 0 else "build/sample-release"
    version = args[1] if len(args) > 1 else "0.1.0"
    if windows:
        target, compiler, program = "x86_64-pc-windows-msvc", "x86_64-w64-mingw32-gcc", "trovane.exe"
    else:
        target, compiler, program = "x86_64-unknown-linux-gnu", "cc", "trovane"
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    work = os.path.join(out, "work")
    os.makedirs(work, exist_ok=True)  # the game program before packing

    game = os.path.join(work, program)
    subprocess.run([compiler, "-O2", "-o", game, os.path.join(here, "sample-game.c")], check=True)

    package_name = f"trovane-{version}-{target}.zip"
    package = os.path.join(out, package_name)
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as z:
        info = zipfile.ZipInfo(f"bin/{program}")
        info.external_attr = (0o100755 << 16)
        info.create_system = 3
        with open(game, "rb") as f:
            z.writestr(info, f.read(), zipfile.ZIP_DEFLATED)
        z.writestr("README.txt", "Trovane sample release\n")

    manifest = {
        "schema_version": 1,
        "version": version,
        "artifacts": {
            target: {
                "url": package_name,
                "size": os.path.getsize(package),
                "archive_sha256": sha256(package),
                "executable": f"bin/{program}",
                "executable_sha256": sha256(game),
                "app_bundle": None,
            }
        },
    }
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=2)
    print(f"sample release {version} in {out}")


if __name__ == "__main__":
    main()
