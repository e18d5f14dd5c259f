"""Where the checkout, the build and the rig's scratch files are."""

import os
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = (ROOT / os.environ.get("ORVIK_BUILD", "build")).resolve()
BIN = BUILD / "bin"
LIB = BUILD / "lib"

# On the private /run.
RUNTIME = Path("/run/rig")
LOGS = RUNTIME / "logs"
