"""What the board's scenarios do on the device: boot it, call its bus as an account, play the counter signal
as the media center plays it, and record the loopback's other end."""

import re
import subprocess

import numpy as np

from board.machine import LOST_TO_THE_EMULATOR, POLL, TIMEOUT, Board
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
    # A template is a unit only once it has an instance.
    names = (path.rsplit("/", 1)[1] for path in listed if "/lib/systemd/system/" in path)
    return sorted(name for name in names if "@." not in name)


def purge(board):
    """Purges the board package as an administrator would; returns what that printed at error."""
    board.shell("apt-get purge --yes $(cat /etc/orvik-test/packages) 2>/run/purge-errors", timeout=600)
    return board.text("cat /run/purge-errors")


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


# Tells where nothing ran on one CPU of the emulated machine: a sleeper first in line, held to that CPU, that wakes
# late was not let run there, nor was anything else. QEMU runs each CPU in a thread of its own, which the host can
# hold back alone: one sleeper would not see the CPU beside its own stand still. Each line holds the frames recorded
# by then and how late it woke, in milliseconds. Given the player's process, the watcher also notes, every fifth
# wake, each thread of the mix's output that waited for a CPU (ready, while others ran) for 50 ms or more since
# the last look.
_STALL_WATCHER = """
import os, sys, time
cpu = int(sys.argv[1])
player = sys.argv[3] if len(sys.argv) > 3 and os.path.isdir(f"/proc/{sys.argv[3]}") else None
os.sched_setaffinity(0, {cpu})
os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(60))
PERIOD, STALL, LOOKS, OUTPUT = 0.05, 0.05, 5, sys.argv[2]
# Only the output's threads can empty the output, so only theirs are looked at, and the others' names are read
# again every tenth look, in case one became an output's: all of the player's threads read every tenth of a second
# took the CPUs that the player wanted, at a priority above its own. For the same reason the watchers wake no more
# often than a stall that matters lasts: two of them waking every 20 ms took a fifth of the guest's two CPUs.
names = {}
def waited():
    found = {}
    try:
        tasks = os.listdir(f"/proc/{player}/task")
    except OSError:
        return found
    for task in tasks:
        try:
            name, read = names.get(task, ("", -LOOKS * 10))
            if not name.startswith(OUTPUT) and wakes - read >= LOOKS * 10:
                with open(f"/proc/{player}/task/{task}/comm") as comm:
                    name = comm.read().strip()
                names[task] = (name, wakes)
            if name.startswith(OUTPUT):
                with open(f"/proc/{player}/task/{task}/schedstat") as stat:
                    found[task] = (name, int(stat.read().split()[1]) // 1000000)
        except OSError:
            pass
    return found
wakes = 0
last, before = time.monotonic(), waited() if player else {}
with open(f"/run/stalls-{cpu}", "w", buffering=1) as out, open("/run/player-waits", "a", buffering=1) as waits:
    while True:
        time.sleep(PERIOD)
        now = time.monotonic()
        at = os.path.getsize('/run/recording.raw') // 4
        if now - last - PERIOD > STALL:
            out.write(f"{at} {(now - last - PERIOD) * 1000:.0f}\\n")
        last, wakes = now, wakes + 1
        if player and wakes % LOOKS == 0:
            looked = waited()
            for task, (name, ms) in looked.items():
                if ms - before.get(task, (name, 0))[1] >= STALL * 1000:
                    waits.write(f"{at} {ms - before.get(task, (name, 0))[1]} {name} ({task})\\n")
            before = looked
"""
# A stall explains a silent stretch only if it could empty the output: while the mix plays, each of the sink's
# two rings of 200 ms (GStreamer's and the card's) holds at least half of it, and a machine that stood still for
# a time cannot have left more silence than that time. The watchers wake every 50 ms, which they may miss by.
_RING_MS, _WATCH_MS = 200, 50
# The mix's output threads: its source's, which fills GStreamer's ring, and the sink's, which it started and which
# bears its name, which empties that ring into the card's. Only their waits can empty the output.
_OUTPUT_THREAD = "asrc:src"


def start_recording(board):
    """The recorder opens the loopback first, so the format is its own; its buffer stays ALSA's default, since a
    capture buffer many times the player's garbled the recording now and then. The emulated CPUs can stall it when
    the machine is busy: it runs first in line, and a stretch that it lost is told apart from one that the device
    lost (it reports an overrun). A watcher on each CPU beside it notes each stall of that CPU, and where the
    player's threads waited for one, for `account`."""
    board.put("/run/stall-watcher.py", _STALL_WATCHER.encode())
    board.shell(": >/run/recording.raw; : >/run/stall-watcher.pid; : >/run/player-waits")
    # The first also watches the player.
    board.shell(
        "player=$(systemctl show -P MainPID ovkplayerd); for cpu in $(seq 0 $(($(nproc) - 1))); do"
        f" : >/run/stalls-$cpu; setsid python3 /run/stall-watcher.py $cpu {_OUTPUT_THREAD} $player </dev/null >>/run/stall-watcher.log 2>&1 &"
        " echo $! >>/run/stall-watcher.pid; player=; done"
    )
    board.flushes_at_recording = board.translation_flushes()
    board.lost_watchers = None
    board.waits_at_recording = waits(board)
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
    ended = _stop(board, "arecord")
    assert not ended, f"the recorder ended before it was stopped: {board.text('cat /run/arecord.log')}"
    # Without a watcher the recording holds all the same; only a silence in it would go unexplained.
    if _stop(board, "stall-watcher"):
        board.lost_watchers = board.text("tail -20 /run/stall-watcher.log").strip() or "(nothing in its log)"
    overruns = board.text("grep -i overrun /run/arecord.log || true").strip()
    assert not overruns, f"the recorder itself lost sound: {overruns}\n{LOST_TO_THE_EMULATOR}"
    return audio.without_silence(audio.from_pcm(board.get("/run/recording.raw")))


def _stop(board, program):
    """Stops the processes that the recording started for a program, and waits for them to end. Returns how many
    of them had already ended."""
    pids = f"$(cat /run/{program}.pid)"
    return int(
        board.text(
            f"ended=0; for pid in {pids}; do kill $pid 2>/dev/null || ended=$((ended + 1)); done;"
            f" for pid in {pids}; do while kill -0 $pid 2>/dev/null; do sleep 0.1; done; done; echo $ended"
        )
    )


def dry_spells(recorded):
    """The silent stretches between a recording's first and last sound, as (first frame, frames): there the card
    was given nothing. The ramp at the start and the fade at the end may hold frames that round to silence."""
    sounding = np.flatnonzero(recorded.any(axis=1))
    if len(sounding) < 2 * FADE:
        return []
    inner = sounding[(sounding >= sounding[0] + FADE) & (sounding <= sounding[-1] - FADE)]
    breaks = np.flatnonzero(np.diff(inner) > 1)
    return [(int(inner[index]) + 1, int(inner[index + 1] - inner[index]) - 1) for index in breaks]


def replays(heard):
    """Where the count of the counter signal goes back between its ramp and its fade, as (frame before, first
    frame heard again): music that the card had played already."""
    numbers = audio.counter_numbers(heard)[FADE:-FADE]
    back = np.flatnonzero(np.diff(numbers) < 0)
    return [(int(numbers[index]), int(numbers[index + 1])) for index in back]


def waits(board):
    """What the guest's tasks have waited for since its boot, in ms: a CPU, and the disk (the kernel's pressure
    counters), how often the player waited for a page from the disk, and how long each of its threads waited for
    a CPU (a task that ran late for want of one, not because its CPU stood still)."""
    pressure = board.text("cat /proc/pressure/cpu /proc/pressure/io", check=False)
    totals = [int(total) // 1000 for total in re.findall(r"^some .*total=(\d+)", pressure, re.M)]
    player = "/proc/$(systemctl show -P MainPID ovkplayerd)"
    faults = board.text(f"cut -d' ' -f12 {player}/stat", check=False).strip()
    # Each thread's comm and schedstat (ns run, ns waited for a CPU, times run), in one program.
    # A thread that ends meanwhile leaves only grep's complaint, which must not be read as its fields.
    listed = board.text(f"grep -H . {player}/task/*/comm {player}/task/*/schedstat 2>/dev/null", check=False)
    fields = {(task, kind): value for task, kind, value in re.findall(r"/task/(\d+)/(\w+):(.*)", listed)}
    threads = {
        f"{_THREAD}{name} ({task})": int(fields.get((task, "schedstat"), "0 0").split()[1]) // 1000000
        for (task, kind), name in fields.items()
        if kind == "comm"
    }
    # What each process has run for, with its children that ended, such as the programs that a shell ran, in
    # clock ticks of 10 ms (its name may hold spaces and brackets).
    ran = board.text("cat /proc/[0-9]*/stat 2>/dev/null", check=False)
    busy = {
        f"{_BUSY}{name} ({pid})": sum(map(int, times.split())) * 10
        for pid, name, times in re.findall(r"^(\d+) \((.*)\) \S+(?: \S+){10} (\d+ \d+ \d+ \d+) ", ran, re.M)
    }
    return {
        "ms in which some task waited for a CPU": totals[0] if len(totals) == 2 else 0,
        "ms in which some task waited for the disk": totals[1] if len(totals) == 2 else 0,
        "major page faults of the player": int(faults) if faults.isdigit() else 0,
    } | threads | busy


_THREAD, _BUSY = "ms that the player's thread waited for a CPU: ", "ms that the guest's process ran: "


def stalls(board):
    """Where each CPU of the emulated machine stood still while the loopback was recorded, as (CPU, recorded
    frame when it went on, ms)."""
    listed = board.text("for file in /run/stalls-*; do sed \"s/^/${file#/run/stalls-} /\" $file; done")
    return [tuple(int(field) for field in line.split()) for line in listed.splitlines()]


def player_waits(board):
    """Where the player's threads waited for a CPU while the loopback was recorded, as (recorded frame, ms, thread)."""
    listed = board.text("cat /run/player-waits")
    return [(int(at), int(ms), name) for at, ms, name in (line.split(" ", 2) for line in listed.splitlines())]


def _near(first, frames, at):
    """Whether a recorded frame lies within half a second of a silent stretch."""
    return first - RATE // 2 <= at <= first + frames + RATE // 2


def held_back(stood, waited, first, frames):
    """Why the card may have run dry at a silent stretch (its first frame and its length): the CPUs that stood
    still near it, each long enough to leave it, and the longest of those stalls in ms; else the output's thread
    that waited longest for a CPU near it, if as long, and how long."""
    enough = max(_RING_MS // 2, frames * 1000 // RATE) - _WATCH_MS
    near = [(cpu, ms) for cpu, at, ms in stood if _near(first, frames, at) and ms >= enough]
    threads = {}
    for at, ms, name in waited:
        if _near(first, frames, at) and name.startswith(f"{_OUTPUT_THREAD} "):
            threads[name] = threads.get(name, 0) + ms
    longest = max(threads.items(), key=lambda item: item[1], default=("", 0))
    return {cpu for cpu, _ in near}, max((ms for _, ms in near), default=0), longest if longest[1] >= enough else None


def lost_only_where_it_stood(recorded, explained, middle):
    """Whether the frames of `middle` (the file's, without its ramp and fade) that the recording lacks were all
    lost at silent stretches that the machine explains (`explained`, as (first frame, frames)), and nothing else
    broke the count between the first and the last of them."""
    sounding = np.flatnonzero(recorded.any(axis=1))
    numbers, wanted = audio.counter_numbers(recorded[sounding]), audio.counter_numbers(middle)
    first, last = np.flatnonzero(numbers == wanted[0]), np.flatnonzero(numbers == wanted[-1])
    if not len(first) or not len(last) or first[0] >= last[-1]:
        return False
    start, end = first[0], last[-1]
    missing = ~np.isin(wanted, numbers[start : end + 1])
    if not missing.any():
        return False
    # The first frame after each explained stretch, and its length: where the output waited, the card fell silent
    # for as long, and the frames that came too late for it were dropped, no more than the silence lasted.
    resumed = {spell + frames: frames for spell, frames in explained}
    for step in start + np.flatnonzero(np.diff(numbers[start : end + 1]) != 1):
        silent = resumed.get(int(sounding[step + 1]))
        if silent is None or not 0 < numbers[step + 1] - numbers[step] - 1 <= silent:
            return False
        missing &= (wanted <= numbers[step]) | (wanted >= numbers[step + 1])
    return not missing.any()


def account(board, played):
    """Why the card may not have played the file's frames (`played`) that it was given: where it ran dry, what it played
    again, and whether the emulated machine, or one of its CPUs, had stopped there long enough to empty the output
    (a guest starved by its host), whether the player's threads waited there for CPUs that other tasks held (a
    busy guest), or neither (the player fell behind)."""
    recorded = audio.from_pcm(board.get("/run/recording.raw"))
    stood, waited, cpus = stalls(board), player_waits(board), int(board.text("nproc"))
    flushes = board.translation_flushes() - board.flushes_at_recording
    lines = [f"QEMU flushed its translated code {flushes} times during the recording"]
    if board.lost_watchers:
        lines.append(f"a stall watcher ended before the recording did, so stalls may be missing: {board.lost_watchers}")
    totals = {what: count - board.waits_at_recording.get(what, 0) for what, count in waits(board).items()}
    lines += [f"during the recording, {what}: {count}" for what, count in totals.items() if not what.startswith((_THREAD, _BUSY))]
    # The player's threads that waited longest, and the processes that took the CPUs.
    for kind, told in ((_THREAD, "the player's thread {} waited {} ms for a CPU"), (_BUSY, "the process {} and its children ran {} ms")):
        most = sorted((count, what[len(kind) :]) for what, count in totals.items() if what.startswith(kind))[:-4:-1]
        lines += [f"during the recording, {told.format(name, ms)}" for ms, name in most]
    lines += [f"CPU {cpu} of the emulated machine stood still for {ms} ms at recorded frame {at}" for cpu, at, ms in stood]
    lines += [f"the player's thread {name} waited {ms} ms for a CPU by recorded frame {at}" for at, ms, name in waited[:20]]
    for before, again in replays(audio.without_silence(recorded))[:10]:
        lines.append(f"frames from {before - again + 1} frames earlier heard again after frame {before}")
    spells = dry_spells(recorded)
    causes = []
    for number, (first, frames) in enumerate(spells):
        still, ms, thread = held_back(stood, waited, first, frames)
        if len(still) == cpus:
            causes.append("whole")
            cause = f"the whole machine stood still for {ms} ms there"
        elif still:
            causes.append("cpu")
            cause = f"CPU {', '.join(map(str, sorted(still)))} stood still for {ms} ms there, the rest ran on"
        elif thread:
            causes.append("busy")
            cause = f"the machine ran on, and the output's thread {thread[0]} waited {thread[1]} ms there for a CPU"
        else:
            causes.append("ran on")
            cause = "the machine ran on"
        # The count before it is the highest of the last second: the card may have played old frames last.
        before = audio.counter_numbers(recorded[max(first - RATE, 0) : first]).max()
        lost = int(audio.counter_numbers(recorded[first + frames : first + frames + 1])[0] - before) - 1
        # Whether the silence only delayed the count, or took the place of frames that were never heard.
        what = "silence inserted" if lost == 0 else f"{lost} frames lost, silence in their place" if lost > 0 else "then a replay"
        if number < 10:
            lines.append(f"{frames} silent frames at recorded frame {first} ({what}): {cause}")
    if not spells:
        verdict = "the player: its card never ran dry, so what it was given was not the file"
    elif set(causes) == {"whole"}:
        verdict = "a starved guest: the whole machine stood still where its card fell silent"
    elif set(causes) <= {"whole", "cpu"}:
        verdict = "a starved guest: a CPU of the machine stood still where its card fell silent, while the rest ran on"
    elif set(causes) <= {"whole", "cpu", "busy"}:
        verdict = "a busy guest: the output waited for CPUs that other tasks held where its card fell silent (see which ran)"
    else:
        verdict = "the player, inside a machine that ran on (see what its tasks waited for): its card fell silent"
    lines.append(f"cause: {verdict}")
    # Music played again, or lost where the machine ran on, is the device's own fault, however slow the machine.
    explained = [spell for spell, cause in zip(spells, causes) if cause != "ran on"]
    if lost_only_where_it_stood(recorded, explained, played[FADE:-FADE]):
        lines.append(LOST_TO_THE_EMULATOR)
    return "\n".join(lines)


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


def assert_heard(board, frames, heard, why=""):
    middle = frames[FADE:-FADE]
    if audio.find(middle, heard) is None:
        numbers = audio.counter_numbers(heard)
        steps = np.flatnonzero(np.diff(numbers) != 1)
        # The breaks of the ramp and the fade tell nothing: those between them are what went wrong.
        inner = steps[(steps > FADE) & (steps < len(heard) - FADE)]
        gaps = [f"{numbers[step]}->{numbers[step + 1]}" for step in inner[:20]]
        why = f"frames {numbers[:1]}-{numbers[-1:]}, peaks {heard.max(axis=0)}, breaks in the count at {steps[:20]} of {len(steps)}: {numbers[steps[:20]]}, {len(inner)} between ramp and fade, at {inner[:20]}: {gaps}\n{account(board, frames)}\n{why}"
        raise AssertionError(f"heard {len(heard)} frames, without the file's {len(middle)}\n{why}")


def registered(board):
    listed = call(board, 0, p.NAME, "/com/vantrell/component", "com.vantrell.component.GetRegistered")
    return set(re.findall(r"/com/vantrell/component/(\w+)", listed))


def wait_for_sources(board):
    """Some sources register well after the boot has ended."""
    wait_for(lambda: SOURCES <= registered(board), "the network's sources to register", TIMEOUT, POLL)


def recorded(board, play):
    """What the loopback heard while `play` played, until the player was idle again."""
    start_recording(board)
    play(board)
    wait_for_state(board, p.IDLE)
    return recording(board)
