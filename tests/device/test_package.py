"""The board's Debian packages, as scripts/make-package makes them from the armhf build."""

import re
import subprocess
from pathlib import Path

import pytest

from rig.paths import ARMHF_SYSROOT, ROOT

MULTIARCH = "/usr/lib/arm-linux-gnueabihf"
# What the programs run, load or talk to by name, and a few of the libraries that they link.
NAMED = """gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
    gstreamer1.0-alsa avahi-daemon bluez rygel samba-common-bin smbclient etherwake nmap ca-certificates""".split()
LINKED = "libc6 libstdc++6 libglib2.0-0 libgstreamer1.0-0 libavcodec59 libgupnp-1.6-0 liblua5.3-0 libssl3".split()
# Names that only the test's stand-ins have.
STAND_INS = re.compile(r"standin|hci-shim|libmediacenter|libboard-shim|allocation-counter")
# Only building or testing needs these: headers, compilers and build tools, and the scenarios' own programs.
NOT_FOR_THE_BOARD = re.compile(
    r"-dev$|^(python3|sox|lintian|pulseaudio|nginx|samba$|systemd$|g\+\+|gcc|clang|cmake$|ninja-build$|ccache$"
    r"|pkg-?conf|git$|make$|crossbuild-|qemu-|mmdebstrap$|flac$|ffmpeg$|lame$|faad$|vorbis-tools$|socat$|tcpdump$"
    r"|tshark$|curl$|avahi-utils$|gstreamer1\.0-tools$|pipewire)"
)


# What libav's GStreamer plug-in links, which the sysroot need not hold: it is loaded by whatever loads GStreamer.
GSTREAMER_PLUG_IN_LIBRARIES = ["libavcodec.so.59"]


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True, timeout=600).stdout


# One scenario, since two would build the armhf tree at once.
@pytest.fixture
def packages():
    """The board's package and the headers' package."""
    made = subprocess.run([ROOT / "scripts/make-package"], capture_output=True, text=True, timeout=1500)
    assert made.returncode == 0, made.stderr
    return [Path(line) for line in made.stdout.splitlines()]


@pytest.mark.deadline(1800)
def test_the_packages_hold_what_the_units_name_depend_on_what_runs_it_and_pass_lintian(packages, tmp_path):
    board, dev = packages
    assert (board.name, dev.name) == ("orvik_1.0.0_armhf.deb", "orvik-dev_1.0.0_armhf.deb")
    assert not STAND_INS.findall(run("dpkg-deb", "--contents", board))
    for package in packages:
        run("dpkg-deb", "--extract", package, tmp_path)

    plug_in = re.search(r"--plugin-mute-name (\S+)", (tmp_path / "usr/lib/systemd/system/ovkplayerd.service").read_text())
    assert plug_in[1].startswith(MULTIARCH) and (tmp_path / plug_in[1][1:]).is_file()
    for library in ("ovdbus", "ovad"):
        description = (tmp_path / MULTIARCH[1:] / f"pkgconfig/{library}.pc").read_text()
        assert re.search(r"^libdir=(\S+)", description, re.M)[1] == MULTIARCH
        assert (tmp_path / MULTIARCH[1:] / f"lib{library}.so").is_file()

    depends = run("dpkg-deb", "--field", board, "Depends")
    names = {re.match(r"\s*([^\s(]+)", alternative)[1] for alternative in re.split(r"[,|]", depends)}
    assert {*NAMED, *LINKED} <= names
    assert [name for name in names if NOT_FOR_THE_BOARD.search(name)] == []

    # The loader cannot give those an executable stack, and fails the program or the plug-in.
    assert refused_executable_stacks(tmp_path) == {}

    lint = subprocess.run(["lintian", "--fail-on", "error,warning", *packages], capture_output=True, text=True)
    assert lint.returncode == 0, lint.stdout


def executable_stacks(root, program):
    """The libraries that `program` loads, from `root` and the sysroot, that ask for an executable stack; with
    GStreamer, those that its plug-ins load too."""
    folders = [root / MULTIARCH[1:], root / MULTIARCH[1:] / "orvik", ARMHF_SYSROOT / MULTIARCH[1:]]
    plug_ins = ARMHF_SYSROOT / MULTIARCH[1:] / "gstreamer-1.0"
    pending, seen, asking = [program], set(), []
    while pending:
        path = pending.pop()
        if path in seen:
            continue
        seen.add(path)
        headers = run("readelf", "--wide", "--program-headers", "--dynamic", path)
        if re.search(r"GNU_STACK.* RWE ", headers):
            asking.append(path.name)
        for needed in re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", headers):
            found = [folder / needed for folder in folders if (folder / needed).exists()]
            pending += found[:1]
            if needed == "libgstreamer-1.0.so.0":
                pending += [*plug_ins.glob("*.so"), *(folders[2] / name for name in GSTREAMER_PLUG_IN_LIBRARIES)]
    return sorted(set(asking))



def is_elf(path):
    return path.is_file() and path.read_bytes()[:4] == b"\x7fELF"


def refused_executable_stacks(root):
    """Each unit that forbids writable code, with the libraries of its program that ask for an executable stack.
    A unit that runs a program that the package does not hold, such as systemctl, or a script, whose interpreter
    is another package's, is that program's package's concern."""
    refused = {}
    for unit in sorted((root / "usr/lib/systemd/system").glob("*.service")):
        text = unit.read_text()
        program = root / re.search(r"^ExecStart=/(\S+)", text, re.M)[1]
        if re.findall(r"^MemoryDenyWriteExecute=(\S+)", text, re.M)[-1:] != ["yes"] or not is_elf(program):
            continue
        if asking := executable_stacks(root, program):
            refused[unit.stem] = asking
    return refused
