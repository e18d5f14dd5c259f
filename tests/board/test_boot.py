"""The installed device: the image boots under QEMU, its units come up under systemd as the package sets them,
the bus holds each daemon to its account, and it plays."""

import re
import subprocess

import numpy as np
import pytest

from board.machine import TIMEOUT, Board
from rig import audio
from rig import player as p
from rig.waiting import wait_for

pytestmark = [pytest.mark.board, pytest.mark.deadline(1200)]

RATE = 44100
SERVICE_ACCOUNT = 1000
NOBODY = 65534  # nobody and nogroup
FADE = RATE // 10  # covers the mix's ramp at the start and its fade at the end
# The components of the sources that face the network, and their units.
SOURCES = {"divadarodudu", "airplay", "spotifyconnect", "raat", "dlnarend"}
NETWORK_UNITS = {f"{unit}.service" for unit in ("zorev-connectd", "raopd", "spotify-connectd", "roon-readyd", "upnp-rendererd")}
STATE = ("com.vantrell.player", "/com/vantrell/player/state", "com.vantrell.player.state.GetState")


def booted(rig, directory, **options):
    board = Board(rig, directory, **options)
    board.power_on()
    assert board.wait_until_running() == "running", board.text("systemctl --failed; journalctl -b -p warning | tail -80")
    return board


def package_units(board):
    packages = board.text("cat /etc/orvik-test/packages").split()
    assert packages, "the image has no board package"
    listed = board.text(f"dpkg-query --listfiles {' '.join(packages)}").split()
    return sorted(path.rsplit("/", 1)[1] for path in listed if "/lib/systemd/system/" in path)


def unit_states(board, units):
    """Each unit's ActiveState, the result of its conditions and how often it was restarted."""
    shown = board.text(f"systemctl show --property=Id,ActiveState,ConditionResult,NRestarts {' '.join(units)}")
    states = {}
    for block in shown.strip().split("\n\n"):
        fields = dict(line.split("=", 1) for line in block.splitlines())
        states[fields["Id"]] = (fields["ActiveState"], fields["ConditionResult"], fields["NRestarts"])
    return states


def assert_up(board, units):
    """Each unit is active, or skipped by one of its conditions, and none was restarted."""
    for unit, (active, condition, restarts) in unit_states(board, units).items():
        skipped = active == "inactive" and condition == "no"
        assert active == "active" or skipped, f"{unit}: {active}\n" + board.text(f"journalctl -b -u {unit} | tail -40")
        assert restarts == "0", f"{unit} was restarted {restarts} times\n" + board.text(f"journalctl -b -u {unit}")


def call(board, uid, name, path, method, *arguments, check=True):
    """gdbus on the board, as that account."""
    quoted = " ".join(f"'{argument}'" for argument in arguments)
    command = f"setpriv --reuid={uid} --regid={uid} --clear-groups gdbus call --system --dest {name} "
    command += f"--object-path {path} --method {method} -- {quoted}"
    return board.text(command, check=check)


def component(board, path, method, *arguments):
    """A call of the media center's, which the player takes from the service account."""
    call(board, SERVICE_ACCOUNT, p.NAME, f"/com/vantrell/component{path}", f"com.vantrell.component.{method}", *arguments)


def test_it_comes_up(rig, tmp_path):
    board = Board(rig, tmp_path)
    board.power_on()
    state = board.wait_until_running()
    seconds = board.seconds_since_power_on()
    assert_up(board, package_units(board) + board.text("cat /etc/orvik-test/units").split())
    assert state == "running", board.text("systemctl --failed; journalctl -b -p warning | tail -80")
    print(f"From power-on to {state!r}: {seconds:.0f} s")


def test_each_daemon_owns_its_names_as_its_units_account_and_no_other_account_reaches_the_player(rig, tmp_path):
    board = booted(rig, tmp_path)
    wait_for(lambda: SOURCES <= registered(board), "the network's sources to register", TIMEOUT)
    owners = {}
    for line in board.text("busctl --system list --acquired --no-legend --no-pager").splitlines():
        name, pid, _process, user, _connection, unit, *_ = line.split()
        if name.startswith("com.vantrell.") and pid != "-":
            owners[name] = (unit, user)
    accounts = {}
    for name, (unit, user) in owners.items():
        if unit not in accounts:
            account = board.text(f"systemctl show --property=User --value {unit}").strip() or "root"
            accounts[unit] = board.text(f"id -u {account}").strip()
        assert board.text(f"id -u {user}").strip() == accounts[unit], f"{name} is owned by {user}, {unit} runs as {account}"
    assert owners["com.vantrell.player"][0] == "ovkplayerd.service"
    assert owners["com.vantrell.action"][0] == "ovkactiond.service"
    assert {owners[f"com.vantrell.{source}"][0] for source in SOURCES} == NETWORK_UNITS

    assert call(board, SERVICE_ACCOUNT, *STATE) == "(uint32 0,)\n"
    refused = call(board, NOBODY, *STATE, check=False)
    assert "AccessDenied" in refused
    own = ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.RequestName", "com.vantrell.x", 0)
    assert "AccessDenied" in call(board, NOBODY, *own, check=False)


def put_counter(board, directory, seconds):
    """A FLAC file of the counter signal in the service account's home; returns the frames that it holds."""
    frames = audio.counter(seconds * RATE)
    wav = audio.write_wav(directory / "counter.wav", frames, RATE)
    subprocess.run(["flac", "--silent", "--force", "--tag=TITLE=Counter", wav], check=True)
    board.put("/home/ovmc/counter.flac", wav.with_suffix(".flac").read_bytes())
    board.shell("chown ovmc: /home/ovmc/counter.flac")
    return frames


def start_recording(board):
    """The recorder opens the loopback first, so the format is its own."""
    board.shell(
        "setsid arecord -q -D hw:Loopback,1,0 -f S16_LE -r 44100 -c 2 -t raw /run/recording.raw"
        " </dev/null >/run/arecord.log 2>&1 & echo $! >/run/arecord.pid"
    )
    board.wait_for("test -s /run/recording.raw", "the recorder's first samples")


def recording(board):
    board.shell("kill $(cat /run/arecord.pid) && while kill -0 $(cat /run/arecord.pid) 2>/dev/null; do sleep 0.1; done")
    return audio.without_silence(audio.from_pcm(board.get("/run/recording.raw")))


def play_counter(board):
    """Plays the file as the media center does, through a component of its own."""
    component(board, "", "Register", "shell", "false", "0")
    component(board, "/shell", "control.Master")
    component(board, "/shell", "control.Shuffle", "false")
    component(board, "/shell", "playback.QueueItem", p.LOCAL_FILE, "file:///home/ovmc/counter.flac", "{}", "{}", -1, "false")
    component(board, "/shell", "playback.PlayItem", 0)
    wait_for_state(board, p.PLAYING)


def wait_for_state(board, state, timeout=120):
    name, path, method = STATE
    command = f"gdbus call --system --dest {name} --object-path {path} --method {method}"
    board.wait_for(f"{command} | grep -qx '(uint32 {state},)'", f"the player's state {state}", timeout)


def assert_heard(frames, heard, why=""):
    middle = frames[FADE:-FADE]
    assert audio.find(middle, heard) is not None, f"heard {len(heard)} frames, without the file's {len(middle)}\n{why}"


def test_a_flac_file_played_as_the_media_center_plays_it_is_heard_sample_for_sample(rig, tmp_path):
    board = booted(rig, tmp_path)
    frames = put_counter(board, tmp_path, 6)
    start_recording(board)
    play_counter(board)
    wait_for_state(board, p.IDLE)
    assert_heard(frames, recording(board))


def registered(board):
    listed = call(board, 0, p.NAME, "/com/vantrell/component", "com.vantrell.component.GetRegistered")
    return set(re.findall(r"/com/vantrell/component/(\w+)", listed))


def test_a_killed_player_is_restarted_its_sources_register_again_and_the_next_session_is_heard(rig, tmp_path):
    board = booted(rig, tmp_path)
    frames = put_counter(board, tmp_path, 8)
    wait_for(lambda: SOURCES <= registered(board), "the network's sources to register", TIMEOUT)
    sources = registered(board)
    play_counter(board)

    board.shell("systemctl kill --signal=SIGKILL ovkplayerd.service")
    restarted = "systemctl is-active -q ovkplayerd.service && [ $(systemctl show -P NRestarts ovkplayerd.service) = 1 ]"
    board.wait_for(restarted, "systemd to restart the player")
    wait_for(lambda: sources <= registered(board), "the sources to register again", TIMEOUT)

    start_recording(board)
    play_counter(board)
    wait_for_state(board, p.IDLE)
    heard = recording(board)
    assert_heard(frames, heard, board.text("journalctl -b -u ovkplayerd -u platform-standin | tail -60"))
    assert board.text("systemctl list-units --failed --no-legend --plain").strip() == ""
