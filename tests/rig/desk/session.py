"""One life of the device, inside its namespaces."""

import signal
import sys
import threading
from pathlib import Path

from .. import Rig, audio, network, player
from ..daemons import DAEMONS
from .playlist import make_playlist

_POLL_SECONDS = 0.1
_STATES = {player.IDLE: "idle", player.PAUSED: "paused", player.PLAYING: "playing"}


def _say(text):
    print(text, flush=True)


def _wired_interface():
    names = sorted(path.name for path in Path("/sys/class/net").iterdir() if path.name != "lo")
    return next((name for name in names if name.startswith("en")), names[0] if names else "lo")


def _missing_hardware(name):
    if name == "a2dp-sinkd" and not any(Path("/sys/class/bluetooth").glob("hci*")):
        return "there is no Bluetooth adapter"
    if name == "a2dp-sinkd":
        return "BlueZ is on the host's bus, not on this device's"
    return None


def _start_daemons(rig, the_player, interface):
    for name, daemon in DAEMONS.items():
        if reason := _missing_hardware(name):
            _say(f"  {name:18} not started: {reason}")
            continue
        program = daemon.start(rig, interface)
        try:
            daemon.wait_until_up(rig, the_player, program)
            _say(f"  {name:18} {daemon.where}")
        except (RuntimeError, TimeoutError) as error:
            program.kill()
            _say(f"  {name:18} not started: {(program.log.strip().splitlines() or [error])[-1]}")


def _describe(the_player):
    item, state = the_player.current_item(), the_player.state["State"]
    if state == player.IDLE or not item:
        return "idle"
    title = " - ".join(filter(None, (item["ArtistName"], item["TrackName"]))) or item["URI"]
    return f"{_STATES[state]}: {title} ({item['Component']})"


def _play(the_player, items, once, stopping):
    """Shows what is playing until told to stop, or with `once` until the items are over. False if one failed."""
    ended, errors = the_player.state.signals("TrackEnded"), the_player.queue.signals("ItemError")
    controller = the_player.register("desk", controller=True).master()
    controller.control.call("Shuffle", "b", False)  # also makes the player go on to the next item by itself
    for item in items:
        item.queue(controller)
    controller.playback.call("PlayItem", "u", 0)

    shown = "idle"
    while not stopping.wait(_POLL_SECONDS):
        if (now := _describe(the_player)) != shown:
            _say(shown := now)
        if once and (errors or (len(ended) >= len(items) and now == "idle")):
            break
    for error in errors:
        print(f"run: could not play {items[error.args[1]].location}", file=sys.stderr)
    return not errors


def _operate(rig, options, stopping):
    tone = [] if options.items else [str(audio.write_wav("/tmp/tone.wav", audio.tone(440, 2)))]
    items = make_playlist(options.items or tone)

    card = None
    if options.record or not any(Path("/dev/snd").glob("pcm*p")):
        card = rig.start_card(items[0].rate, record=bool(options.record))
    rig.start_platform()
    rig.start_avahi()
    the_player = rig.start_player()

    interface = _wired_interface()
    place = "this machine's network" if options.lan else f"a network of its own, as {network.DEVICE_IP} (see --lan)"
    _say(f"Orvik is on {place}, and plays to {'a virtual card' if card else 'the ALSA default device'}.")
    _say(f"  {'ovkplayerd':18} {player.NAME} on the bus")
    _start_daemons(rig, the_player, interface)

    played = _play(the_player, items, options.once, stopping)
    if options.record:
        if not stopping.is_set():
            card.wait_for_silence()
        card.save(options.record)
        options.record.close()
    return played


def run_device(options):
    """Returns the exit status."""
    stopping = threading.Event()
    for number in (signal.SIGINT, signal.SIGTERM):
        # From a thread, since the handler may have interrupted a wait that holds the event's lock.
        signal.signal(number, lambda *_: threading.Thread(target=stopping.set).start())

    rig = Rig(options.lan)
    faults = []
    try:
        played = _operate(rig, options, stopping)
    except ValueError as error:
        played, faults = False, [str(error)]
    finally:
        faults += rig.shut_down()
    for fault in faults:
        print(f"run: {fault}", file=sys.stderr)
    return 0 if played and not faults else 1
