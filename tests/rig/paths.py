"""Where the checkout, the build and the rig's scratch files are."""

import os
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = (ROOT / os.environ.get("ORVIK_BUILD", "build")).resolve()
BIN = BUILD / "bin"
LIB = BUILD / "lib"

# Made by scripts/make-sysroot.
_CACHE = Path(os.environ.get("ORVIK_CACHE", "/var/cache/orvik"))
ARMHF_SYSROOT = _CACHE / "sysroot-armhf"
ARMHF_KERNEL = _CACHE / "kernel-armhf"

# On the private /run.
RUNTIME = Path("/run/rig")
LOGS = RUNTIME / "logs"
