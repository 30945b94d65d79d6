#!/usr/bin/env python3
"""Builds a small release folder: manifest.json and one zip package holding a
tiny game program for this machine's artifact target."""

import hashlib
import json
import os
import subprocess
import sys
import zipfile

TARGET = "x86_64-unknown-linux-gnu"


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(65536), b""):
            h.update(chunk)
    return h.hexdigest()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "build/sample-release"
    version = sys.argv[2] if len(sys.argv) > 2 else "0.1.0"
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    work = os.path.join(out, "work")
    os.makedirs(work, exist_ok=True)  # the game program before packing

    game = os.path.join(work, "trovane")
    subprocess.run(["cc", "-O2", "-o", game, os.path.join(here, "sample-game.c")], check=True)

    package_name = f"trovane-{version}-{TARGET}.zip"
    package = os.path.join(out, package_name)
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as z:
        info = zipfile.ZipInfo("bin/trovane")
        info.external_attr = (0o100755 << 16)
        info.create_system = 3
        with open(game, "rb") as f:
            z.writestr(info, f.read(), zipfile.ZIP_DEFLATED)
        z.writestr("README.txt", "Trovane sample release\n")

    manifest = {
        "schema_version": 1,
        "version": version,
        "artifacts": {
            TARGET: {
                "url": package_name,
                "size": os.path.getsize(package),
                "archive_sha256": sha256(package),
                "executable": "bin/trovane",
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
