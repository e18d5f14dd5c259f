"""Where one item of a gapless queue meets the next: every item is heard whole, whether the next one joins the
running mix or has to wait until the mix has played out."""

import numpy as np
import pytest

from rig import audio, player as p
from rig.waiting import wait_for

# Where a new output starts, its first 25 ms ramp in and the sink may trim some dozens of frames; where it
# ends, its last 25 ms fade out. Those frames are heard, but no longer read as the counter.
EDGES_MS = 2 * 25 + 5
MAX_JOINT_SILENCE_MS = 100


def exact_numbers(frames):
    """The counter's numbers among the frames, each confirmed by a neighbour one apart."""
    numbers = audio.counter_numbers(frames)
    steps = np.diff(numbers) == 1
    return numbers[np.concatenate([[False], steps]) | np.concatenate([steps, [False]])]


def longest_silence_ms(recording, rate):
    """The longest silence between the first sound and the last."""
    sounding = np.flatnonzero(recording.any(axis=1))
    return int((np.diff(sounding).max(initial=1) - 1) * 1000 // rate)


def play_queue(rig, flac, items, card_rate):
    """Queues counters of (rate, seconds) each, numbered on from one item to the next, plays them to the end of
    the queue and returns the numbers heard of each item at the card's rate (None for the others), and the
    longest silence between the first item and the last."""
    card = rig.start_card(card_rate)
    player = rig.start_player()
    component = player.register("test").master()
    component.control.call("Shuffle", "b", False)
    ranges, first = [], 0
    for index, (rate, seconds) in enumerate(items):
        length = round(rate * seconds)
        component.queue(p.LOCAL_FILE, flac(f"{index:02d}", audio.counter(length, first), rate))
        ranges.append((rate, first, length))
        first += length
    component.playback.call("PlayItem", "u", 0)

    player.wait_for_state(p.PLAYING)
    player.wait_for_state(p.IDLE)
    card.wait_for_silence()
    recording = card.recording()
    numbers = exact_numbers(audio.without_silence(recording))
    heard = [
        np.unique(numbers[(numbers >= start) & (numbers < start + length)]) if rate == card_rate else None
        for rate, start, length in ranges
    ]
    return heard, [length for _, _, length in ranges], longest_silence_ms(recording, card_rate)


def assert_heard_whole(heard, lengths, card_rate):
    """Each item that was counted was heard but for the frames that a ramp or a fade may scale."""
    edges = card_rate * EDGES_MS // 1000
    counted = [(index, len(numbers), length) for index, (numbers, length) in enumerate(zip(heard, lengths))
               if numbers is not None]
    assert all(length - count <= edges for _, count, length in counted), f"(item, frames heard, of) {counted}"


RATE_CHANGES = [(44100, 48000), (48000, 44100)]


# The card takes each item's rate in turn, so that each item is counted exact in one run.
@pytest.mark.parametrize("card_index", [0, 1], ids=["card at A's rate", "card at B's rate"])
@pytest.mark.parametrize("rates", RATE_CHANGES, ids=["44.1 -> 48 kHz", "48 -> 44.1 kHz"])
def test_a_change_of_rate_plays_out_the_first_item(rig, flac, record_property, rates, card_index):
    card_rate = rates[card_index]
    heard, lengths, silence_ms = play_queue(rig, flac, [(rate, 4.0) for rate in rates], card_rate)
    record_property("ms_of_silence_at_the_joint", silence_ms)
    assert_heard_whole(heard, lengths, card_rate)
    assert silence_ms <= MAX_JOINT_SILENCE_MS


@pytest.mark.parametrize(
    "seconds",
    [[0.3] * 10, [0.6] * 10, [1.0] * 10, [3.0, 0.5, 3.0]],
    ids=["ten of 0.3 s", "ten of 0.6 s", "ten of 1.0 s", "3 s, 0.5 s, 3 s"],
)
def test_short_items_are_heard_whole(rig, flac, record_property, seconds):
    rate = 44100
    heard, lengths, silence_ms = play_queue(rig, flac, [(rate, length) for length in seconds], rate)
    record_property("ms_of_longest_silence", silence_ms)
    assert_heard_whole(heard, lengths, rate)


# By then the first item's decoder has read its file to the end, and perhaps reported its end.
@pytest.mark.parametrize("lead", [1.3, 0.4], ids=["1.3 s", "0.4 s"])
def test_an_item_queued_just_before_the_end_is_heard_after_it(rig, flac, lead):
    rate, length = 44100, 4 * 44100
    card = rig.start_card(rate)
    player = rig.start_player()
    component = player.register("test").master()
    component.control.call("Shuffle", "b", False)
    first = component.queue(p.LOCAL_FILE, flac("a", audio.counter(length)))
    second = flac("b", audio.counter(length, length))
    component.playback.call("PlayItem", "u", 0)

    queue_at = length - round(lead * rate)
    wait_for(lambda: audio.counter_numbers(card.heard()).max(initial=0) >= queue_at, "the moment to queue")
    assert player.queue["CurrentItem"] == first
    component.queue(p.LOCAL_FILE, second)
    player.wait_for_state(p.IDLE)
    card.wait_for_silence()

    numbers = exact_numbers(card.heard())
    heard = [np.unique(numbers[(numbers >= start) & (numbers < start + length)]) for start in (0, length)]
    assert_heard_whole(heard, [length, length], rate)
