"""cmake --install, into a private copy of this machine's /usr."""

import re
from pathlib import Path

import pytest

from rig import BUILD, namespaces, wait_for
from rig.daemons import DAEMONS

PROGRAMS = [*DAEMONS, *"ovkplayerd playwatch dsptool dspirqwatch mclkctl bclkctl remote-ledctl mediacenterd".split()]
LIBRARIES = """ovdbus ovkdbus-codegen ovkplayer ovkplayer-pipeline ovkplayer-dbus ovad ovkaction ovkaction-dbus
    ovkplayer-plugin-mute-orvik-dsp ovkplayer-plugin-mute-null utility""".split()
SERVICE_ACCOUNT, STRANGER = 1000, 1001
# The template that starts a failed unit again after its cool-down.
RETRY = "orvik-retry@"


@pytest.fixture
def installed(rig):
    """The installed files by name."""
    namespaces.make_writable("/usr")
    report = rig.run("cmake", "--install", BUILD, timeout=200).stdout
    with open("/etc/passwd", "a") as users:
        users.writelines(f"orvik{uid}:x:{uid}:{uid}::/tmp:/bin/false\n" for uid in (SERVICE_ACCOUNT, STRANGER))
    return {Path(path).name: Path(path) for path in re.findall(r"-- (?:Installing|Up-to-date): (.*)", report)}


def test_every_deliverable_is_installed_hardened_and_no_stand_in_is(rig, installed):
    binaries = {name for name, path in installed.items() if path.is_file() and path.read_bytes()[:4] == b"\x7fELF"}
    assert binaries == {*PROGRAMS, *(f"lib{name}.so" for name in LIBRARIES)}
    fortified = set()
    for name in binaries:
        headers = rig.run("readelf", "--dynamic", "--program-headers", installed[name]).stdout
        assert "GNU_RELRO" in headers and re.search(r"Flags: NOW\b", headers) and "RUNPATH" not in headers, name
        if name in PROGRAMS:
            imports = rig.run("readelf", "--dyn-syms", "--wide", installed[name]).stdout
            assert "Flags: NOW PIE" in headers and "__stack_chk_fail" in imports, name
            fortified |= set(re.findall(r"UND (__(?!stack)\w+_chk)\b", imports))
    # Only calls whose sizes the compiler knows become checked ones, so not every program has some.
    assert fortified or "CMAKE_BUILD_TYPE:STRING=Release" not in (BUILD / "CMakeCache.txt").read_text()
    assert "com.vantrell.player.state.xml" in installed


def test_the_units_verify(rig, installed):
    units = [path for name, path in installed.items() if name.endswith(".service")]
    assert {unit.stem for unit in units} == {*DAEMONS, "ovkplayerd", "mediacenterd", RETRY}
    assert "/usr/lib/systemd/system/" not in rig.run("systemd-analyze", "verify", "--man=no", *units, timeout=200).stderr
    # The board scenarios shorten the cool-down, so what the package ships is held here: ten minutes, after the
    # unit's failure and after a try that could not be made.
    retry = installed[f"{RETRY}.service"].read_text()
    assert re.findall(r"^(?:Environment=COOL_DOWN_SECONDS=|RestartSec=)(.*)", retry, re.M) == ["600", "600"]
    for unit in units:
        assert unit.stem == RETRY or f"OnFailure={RETRY}%N.service\n" in unit.read_text(), unit.name
    # systemd looks only for the program itself, not for the files on its command line, such as the mute plug-in.
    for unit in units:
        for path in re.findall(r"^ExecStart=\S+(.*)", unit.read_text(), re.M)[0].split():
            assert not path.startswith("/") or Path(path).exists(), (unit.name, path)


def test_a_c_program_builds_against_the_installed_headers(rig, installed, tmp_path):
    source = "#include <ovad.h>\n#include <ovdbus.h>\nint main(void) { OVDBusHandle h; return !ovdbus_init(&h); }"
    flags = rig.run("pkg-config", "--cflags", "--libs", "ovdbus", "ovad").stdout.split()
    rig.run("gcc", "-std=c11", "-Wall", "-Werror", "-xc", "-", "-o", tmp_path / "a", *flags, input=source, timeout=200)
    rig.run(tmp_path / "a", env={"ASAN_OPTIONS": "verify_asan_link_order=0"})


def test_the_stock_bus_lets_only_root_and_the_service_account_in(rig, installed):
    socket = Path("/run/stock-bus")
    rig.environment["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={socket}"
    rig.start("dbus-daemon", "--system", "--nofork", "--nopidfile", "--nosyslog", f"--address=unix:path={socket}")
    wait_for(socket.exists)
    rig.start("/usr/bin/ovkplayerd")

    def call(uid, name, path, method, *arguments):
        user = ("setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups")
        command = ("gdbus", "call", "--system", "--dest", name, "--object-path", path, "--method", method, *arguments)
        result = rig.run(*user, *command, check=False)
        return result.stdout + result.stderr

    state = ("com.vantrell.player", "/com/vantrell/player/state", "com.vantrell.player.state.GetState")
    own = ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.RequestName", "com.vantrell.x", 0)
    wait_for(lambda: call(0, *state) == "(uint32 0,)\n", "the installed player")
    assert (call(SERVICE_ACCOUNT, *state), call(SERVICE_ACCOUNT, *own)) == ("(uint32 0,)\n", "(uint32 1,)\n")
    assert "AccessDenied" in call(STRANGER, *state) and "AccessDenied" in call(STRANGER, *own)
