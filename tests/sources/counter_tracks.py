"""Counter tracks for the renderer's scenarios: served to it, played by a control point, and checked frame by
frame in what the card heard."""

import numpy as np
from gi.repository import GLib

from rig import audio
from rig.waiting import wait_for
from sources.control_point import TrackServer

RATE = 44100
# What a new item may lose at its start on this rig's sink.
ITEM_START_TRIM = 100
_TRANSITION_NOT_AVAILABLE = 701  # UPnP's error code for an action that the transport's state does not allow


def serve_counter(directory, name, seconds, first=0):
    frames = audio.counter(round(seconds * RATE), first)
    return frames, TrackServer(audio.write_wav(directory / f"{name}.wav", frames))


def wait_for_transport(control_point, state):
    wait_for(lambda: control_point.transport_state() == state, f"the transport state {state}")


def play_at_once(control_point, uri):
    """SetAVTransportURI and Play as one. rygel refuses the Play ("Transition not available") where the new URI
    already plays."""
    control_point.call("SetAVTransportURI", CurrentURI=uri, CurrentURIMetaData="")
    try:
        control_point.call("Play", Speed="1")
    except GLib.Error as error:
        if error.code != _TRANSITION_NOT_AVAILABLE:
            raise
        wait_for_transport(control_point, "PLAYING")


def assert_heard_whole(numbers, frames, start_trimmed=ITEM_START_TRIM):
    """Every frame of `frames` in order, once, save the first `start_trimmed` that the sink may trim at a
    stream's start."""
    first, last = audio.counter_numbers(frames[[0, -1]])
    mine = numbers[(numbers >= first) & (numbers <= last)]
    breaks = [(int(mine[i]), int(mine[i + 1])) for i in np.flatnonzero(np.diff(mine) != 1)]
    assert mine.size and not breaks and mine[-1] == last, f"heard {mine[:1]}..{mine[-1:]} of {first}..{last}: {breaks}"
    assert mine[0] - first <= start_trimmed, f"the first {mine[0] - first} frames were not heard"
