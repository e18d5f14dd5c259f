"""What the board's scenarios do on the device: boot it, call its bus as an account, play the counter signal
as the media center plays it, and record the loopback's other end."""

import re
import subprocess

import numpy as np

from board.machine import TIMEOUT, Board
from rig import audio
from rig import player as p
from rig.waiting import wait_for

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
    """Each unit's ActiveState, the result of its conditions, whether they were checked at all, and how often it
    was restarted."""
    properties = "Id,ActiveState,ConditionResult,ConditionTimestampMonotonic,NRestarts"
    shown = board.text(f"systemctl show --property={properties} {' '.join(units)}")
    states = {}
    for block in shown.strip().split("\n\n"):
        fields = dict(line.split("=", 1) for line in block.splitlines())
        checked = fields["ConditionTimestampMonotonic"] != "0"
        states[fields["Id"]] = (fields["ActiveState"], fields["ConditionResult"], checked, fields["NRestarts"])
    return states


def assert_up(board, units):
    """Each unit is active, or skipped by one of its conditions, and none was restarted. A unit that nothing
    started shows the same failed condition as a skipped one, but was never checked."""
    for unit, (active, condition, checked, restarts) in unit_states(board, units).items():
        skipped = active == "inactive" and condition == "no" and checked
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


def put_counter(board, directory, seconds):
    """A FLAC file of the counter signal in the service account's home; returns the frames that it holds."""
    frames = audio.counter(seconds * RATE)
    wav = audio.write_wav(directory / "counter.wav", frames, RATE)
    subprocess.run(["flac", "--silent", "--force", "--tag=TITLE=Counter", wav], check=True)
    board.put("/home/ovmc/counter.flac", wav.with_suffix(".flac").read_bytes())
    board.shell("chown ovmc: /home/ovmc/counter.flac && sync")  # on the disk before any power cut
    return frames


def start_recording(board):
    """The recorder opens the loopback first, so the format is its own; its buffer stays ALSA's default, since a
    capture buffer many times the player's garbled the recording now and then. The emulated CPUs can stall it when
    the machine is busy: it runs first in line, and a stretch that it lost is told apart from one that the device
    lost (it reports an overrun)."""
    board.shell(
        "setsid chrt --fifo 50 arecord -D hw:Loopback,1,0 -f S16_LE -r 44100 -c 2 -t raw"
        " /run/recording.raw </dev/null >/run/arecord.log 2>&1 & echo $! >/run/arecord.pid"
    )
    board.wait_for("test -s /run/recording.raw", "the recorder's first samples")


def recording(board):
    """Waits until the last two seconds recorded are silent: the output may still hold the end of the sound
    when the player reports its state."""
    tail = 2 * RATE * 4
    board.wait_for(f"tail -c {tail} /run/recording.raw | cmp -s -n {tail} - /dev/zero", "silence at the recording's end")
    board.shell("kill $(cat /run/arecord.pid) && while kill -0 $(cat /run/arecord.pid) 2>/dev/null; do sleep 0.1; done")
    overruns = board.text("grep -i overrun /run/arecord.log || true").strip()
    assert not overruns, f"the recorder itself lost sound: {overruns}"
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
    if audio.find(middle, heard) is None:
        numbers = audio.counter_numbers(heard)
        steps = np.flatnonzero(np.diff(numbers) != 1)
        # The breaks of the ramp and the fade tell nothing: those between them are what went wrong.
        inner = steps[(steps > FADE) & (steps < len(heard) - FADE)]
        gaps = [f"{numbers[step]}->{numbers[step + 1]}" for step in inner[:20]]
        why = f"frames {numbers[:1]}-{numbers[-1:]}, peaks {heard.max(axis=0)}, breaks in the count at {steps[:20]} of {len(steps)}: {numbers[steps[:20]]}, {len(inner)} between ramp and fade, at {inner[:20]}: {gaps}\n{why}"
        raise AssertionError(f"heard {len(heard)} frames, without the file's {len(middle)}\n{why}")


def registered(board):
    listed = call(board, 0, p.NAME, "/com/vantrell/component", "com.vantrell.component.GetRegistered")
    return set(re.findall(r"/com/vantrell/component/(\w+)", listed))


def wait_for_sources(board):
    """Some sources register well after the boot has ended."""
    wait_for(lambda: SOURCES <= registered(board), "the network's sources to register", TIMEOUT)


def recorded(board, play):
    """What the loopback heard while `play` played, until the player was idle again, and how often QEMU flushed
    its translated code meanwhile: each flush stalls the guest for longer than the player's buffer lasts."""
    flushes = board.translation_flushes()
    start_recording(board)
    play(board)
    wait_for_state(board, p.IDLE)
    heard = recording(board)
    return heard, board.translation_flushes() - flushes
