"""How far systemd confines each installed unit, by its own exposure score."""

import re

import pytest

from rig import BUILD

# What faces the network is held to the lower score.
NETWORK_FACING = {"zorev-connectd", "zorev-bridged", "spotify-connectd", "raopd", "roon-readyd", "upnp-rendererd"}
OTHERS = {"ovkplayerd", "ovkactiond", "mcuinput", "a2dp-sinkd", "mediacenterd"}
GOALS = {**dict.fromkeys(NETWORK_FACING, 4.0), **dict.fromkeys(OTHERS, 6.0)}
# Each of these would keep the action service's mounts from the media center.
MOUNT_NAMESPACES = re.compile(
    r"^(ProtectSystem|ProtectHome|Private(Tmp|Devices|Mounts)|ProtectKernel(Tunables|Modules|Logs)|ProtectControlGroups"
    r"|ProtectProc|ProtectClock|ProtectHostname|(ReadWrite|ReadOnly|Inaccessible|Bind|BindReadOnly)Paths"
    r"|TemporaryFileSystem)=",
    re.M,
)


@pytest.fixture
def root(rig, tmp_path):
    rig.run("cmake", "--install", BUILD, env={"DESTDIR": str(tmp_path)}, timeout=200)
    return tmp_path


def test_every_unit_stays_within_its_exposure_goal(rig, root):
    units = root / "usr/lib/systemd/system"
    assert {unit.stem for unit in units.glob("*.service")} == GOALS.keys()
    scores = {}
    for name in sorted(GOALS):
        report = rig.run("systemd-analyze", "security", "--offline=true", f"--root={root}", f"{name}.service").stdout
        scores[name] = float(re.search(r"Overall exposure level for \S+: (\d+\.\d+)", report)[1])
    print("\n".join(f"{name:18} {score:4.1f} (at most {GOALS[name]})" for name, score in scores.items()))
    assert {name: score for name, score in scores.items() if score > GOALS[name]} == {}
    assert not MOUNT_NAMESPACES.findall((units / "ovkactiond.service").read_text())
