import os

import pytest

from rig import LIB, ROOT
from rig.paths import ARMHF_SYSROOT
from standins.dsp.simulator import Dsp


@pytest.fixture
def dsp():
    return Dsp()


@pytest.fixture
def tool(rig):
    """Runs a board tool over the shim: tool("dsptool vol 40")."""

    def run(line, armhf=False):
        name, *arguments = line.split()
        env = {"ORVIK_STANDIN_NO_WAITS": 1, "ASAN_OPTIONS": "verify_asan_link_order=0"}
        if not armhf:
            return rig.run(name, *arguments, env={**env, "LD_PRELOAD": LIB / "libboard-shim.so"}, check=False)
        build = ROOT / "build-armhf"
        assert os.path.exists(build / "bin" / name), "build the armhf preset first, as ./check does"
        emulator = ("qemu-arm", "-L", ARMHF_SYSROOT, "-E", f"LD_PRELOAD={build}/lib/libboard-shim.so")
        return rig.run(*emulator, build / "bin" / name, *arguments, env=env, check=False)

    return run
