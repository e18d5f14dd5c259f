"""How far systemd confines each installed unit, by its own exposure score."""

import re

import pytest

from rig import BUILD

# What faces the network is held to the lower score.
NETWORK_FACING = {"zorev-connectd", "zorev-bridged", "spotify-connectd", "raopd", "roon-readyd", "upnp-rendererd"}
OTHERS = {"ovkplayerd", "ovkactiond", "mcuinput", "a2dp-sinkd", "mediacenterd", "orvik-retry@"}
GOALS = {**dict.fromkeys(NETWORK_FACING, 4.0), **dict.fromkeys(OTHERS, 6.0)}
# Each unit's score today, well within its goal, so that loosening any one setting is seen. A unit made tighter
# may lower its line.
SCORES = {
    "a2dp-sinkd": 1.1, "mcuinput": 0.4, "mediacenterd": 2.4, "ovkactiond": 4.6, "ovkplayerd": 2.6, "raopd": 2.5,
    "roon-readyd": 1.5, "spotify-connectd": 1.3, "upnp-rendererd": 2.4, "zorev-bridged": 0.8, "zorev-connectd": 1.3,
    "orvik-retry@": 0.9,
}
# Each of these would keep the action service's mounts from the media center.
MOUNT_NAMESPACES = re.compile(
    r"^(ProtectSystem|ProtectHome|Private(Tmp|Devices|Mounts)|ProtectKernel(Tunables|Modules|Logs)|ProtectControlGroups"
    r"|ProtectProc|ProtectClock|ProtectHostname|(ReadWrite|ReadOnly|Inaccessible|Bind|BindReadOnly)Paths"
    r"|TemporaryFileSystem)=",
    re.M,
)


# The programs whose PCM threads raise their own priority, by nice to this level.
PCM_PRIORITY = -10
PCM_THREADS = {"ovkplayerd", "upnp-rendererd", "spotify-connectd", "roon-readyd", "raopd"}


@pytest.fixture
def root(rig, tmp_path):
    rig.run("cmake", "--install", BUILD, env={"DESTDIR": str(tmp_path)}, timeout=200)
    return tmp_path


def test_every_unit_stays_as_confined_as_it_is_and_within_its_goal(rig, root):
    units = root / "usr/lib/systemd/system"
    assert {unit.stem for unit in units.glob("*.service")} == GOALS.keys()
    scores = {}
    for name in sorted(GOALS):
        report = rig.run("systemd-analyze", "security", "--offline=true", f"--root={root}", f"{name}.service").stdout
        scores[name] = float(re.search(r"Overall exposure level for \S+: (\d+\.\d+)", report)[1])
    lines = (f"{name:18} {score:4.1f} (held to {SCORES[name]}; goal {GOALS[name]})" for name, score in scores.items())
    print("\n".join(lines))
    assert {name: score for name, score in SCORES.items() if score > GOALS[name]} == {}
    assert {name: score for name, score in scores.items() if score > SCORES[name]} == {}
    assert not MOUNT_NAMESPACES.findall((units / "ovkactiond.service").read_text())
    for name in GOALS:
        assert len(re.findall(r"^# Exposed: \S", (units / f"{name}.service").read_text(), re.M)) == 1, name


def lowest_nice(unit):
    """The lowest nice level that the unit's program may set itself: its LimitNICE=, or any with CAP_SYS_NICE."""
    settings = {}
    for name, value in re.findall(r"^(\w+)=(.*)$", unit.read_text(), re.M):
        settings.setdefault(name, []).append(value)
    bounding = " ".join(settings.get("CapabilityBoundingSet", ["CAP_SYS_NICE"])[-1:])
    ambient = " ".join(settings.get("AmbientCapabilities", []))
    if "CAP_SYS_NICE" in bounding and ("User" not in settings or "CAP_SYS_NICE" in ambient):
        return -20
    # A signed value is a nice level; a bare one is the limit itself, 20 minus the level.
    limit = settings.get("LimitNICE", ["0"])[-1]
    return int(limit) if limit[0] in "+-" else 20 - int(limit)


def test_each_unit_lets_its_pcm_threads_raise_their_priority(root):
    """Refused, nice() only logs, and the PCM threads go on at the priority of everything else."""
    units = root / "usr/lib/systemd/system"
    levels = {name: lowest_nice(units / f"{name}.service") for name in sorted(PCM_THREADS)}
    assert {name: level for name, level in levels.items() if level > PCM_PRIORITY} == {}
