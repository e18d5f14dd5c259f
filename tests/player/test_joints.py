"""Where one item of a gapless queue meets the next: every item is heard whole, whether the next one joins the
running mix or has to wait until the mix has played out."""

import struct
import threading
import time
import zlib

import numpy as np
import pytest

from rig import audio, player as p
from rig.paths import BUILD
from rig.bus import BusError
from rig.waiting import EventLog, wait_for

# Where a new output starts, its first 25 ms ramp in and the sink may trim some dozens of frames; where it
# ends, its last 25 ms fade out. Those frames are heard, but no longer read as the counter.
EDGES_MS = 2 * 25 + 5
# What a new output costs on the desk when the player is built to ship. A debug build with sanitizers starts
# its pipelines several times slower, and is held to hearing every item whole.
MAX_JOINT_SILENCE_MS = 100 if "CMAKE_BUILD_TYPE:STRING=Release" in (BUILD / "CMakeCache.txt").read_text() else None


def exact_numbers(frames):
    """The counter's numbers among the frames, each confirmed by a neighbour one apart."""
    numbers = audio.counter_numbers(frames)
    steps = np.diff(numbers) == 1
    if not len(numbers):
        return numbers
    return numbers[np.concatenate([[False], steps]) | np.concatenate([steps, [False]])]


def heard_of(numbers, first, length):
    return np.unique(numbers[(numbers >= first) & (numbers < first + length)])


def longest_silence_ms(recording, rate):
    """The longest silence between the first sound and the last."""
    sounding = np.flatnonzero(recording.any(axis=1))
    return int((np.diff(sounding).max(initial=1) - 1) * 1000 // rate)


def assert_heard_whole(heard, lengths, card_rate, record_property):
    """Each item that was counted was heard but for the frames that a ramp or a fade may scale."""
    edges = card_rate * EDGES_MS // 1000
    counted = [
        (index, len(numbers), length)
        for index, (numbers, length) in enumerate(zip(heard, lengths))
        if numbers is not None
    ]
    record_property("frames_heard_of_each", [count for _, count, _ in counted])
    assert all(length - count <= edges for _, count, length in counted), f"(item, frames heard, of) {counted}"


class Queue:
    """Counters of (rate, seconds) each, numbered on from one item to the next, queued with auto-next on unless
    the component moves on by itself."""

    def __init__(self, rig, flac, items, card_rate, autonext=True):
        self.card_rate = card_rate
        self.card = rig.start_card(card_rate)
        self.player = rig.start_player()
        self.component = self.player.register("test").master()
        if autonext:
            self.component.control.call("Shuffle", "b", False)
        self.items, self.files, first = [], [], 0
        for index, (rate, seconds) in enumerate(items):
            length = round(rate * seconds)
            self.files.append(flac(f"{index:02d}", audio.counter(length, first), rate))
            self.items.append((rate, first, length, self.component.queue(p.LOCAL_FILE, self.files[-1])))
            first += length
        self.lengths = [length for _, _, length, _ in self.items]

    def play(self):
        self.component.playback.call("PlayItem", "u", 0)
        self.player.wait_for_state(p.PLAYING)

    def play_to_the_end(self):
        self.player.wait_for_state(p.IDLE)
        self.card.wait_for_silence()

    def heard(self, frames):
        """What was heard of each item at the card's rate; None for the others, which are resampled."""
        numbers = exact_numbers(audio.without_silence(frames))
        return [
            heard_of(numbers, first, length) if rate == self.card_rate else None
            for rate, first, length, _ in self.items
        ]


RATE_CHANGES = [(44100, 48000), (48000, 44100)]


# The card takes each item's rate in turn, so that each item is counted exact in one run.
@pytest.mark.parametrize("card_index", [0, 1], ids=["card at A's rate", "card at B's rate"])
@pytest.mark.parametrize("rates", RATE_CHANGES, ids=["44.1 -> 48 kHz", "48 -> 44.1 kHz"])
def test_a_change_of_rate_plays_out_the_first_item(rig, flac, record_property, rates, card_index):
    queue = Queue(rig, flac, [(rate, 4.0) for rate in rates], rates[card_index])
    queue.play()
    queue.play_to_the_end()
    recording = queue.card.recording()
    silence_ms = longest_silence_ms(recording, queue.card_rate)
    record_property("ms_of_silence_at_the_joint", silence_ms)
    assert_heard_whole(queue.heard(recording), queue.lengths, queue.card_rate, record_property)
    assert MAX_JOINT_SILENCE_MS is None or silence_ms <= MAX_JOINT_SILENCE_MS
    # The preload that the mix could not take is no fault.
    log = queue.player.program.log
    assert f"DecoderMix: Failed {rates[1]} Hz preload" in log and "Decoder: Error" not in log


@pytest.mark.parametrize(
    "seconds",
    [[0.3] * 10, [0.6] * 10, [1.0] * 10, [3.0, 0.5, 3.0]],
    ids=["ten of 0.3 s", "ten of 0.6 s", "ten of 1.0 s", "3 s, 0.5 s, 3 s"],
)
def test_short_items_are_heard_whole(rig, flac, record_property, seconds):
    queue = Queue(rig, flac, [(44100, length) for length in seconds], 44100)
    queue.play()
    queue.play_to_the_end()
    recording = queue.card.recording()
    record_property("ms_of_longest_silence", longest_silence_ms(recording, queue.card_rate))
    assert_heard_whole(queue.heard(recording), queue.lengths, queue.card_rate, record_property)


# By then the first item's decoder has read its file to the end, and perhaps reported its end.
@pytest.mark.parametrize("lead", [1.3, 0.4], ids=["1.3 s", "0.4 s"])
def test_an_item_queued_just_before_the_end_is_heard_after_it(rig, flac, record_property, lead):
    rate, length = 44100, 4 * 44100
    queue = Queue(rig, flac, [(rate, 4.0)], rate)
    second = flac("b", audio.counter(length, length))
    queue.play()

    queue_at = length - round(lead * rate)
    wait_for(lambda: audio.counter_numbers(queue.card.heard()).max(initial=0) >= queue_at, "the moment to queue")
    assert queue.player.queue["CurrentItem"] == queue.items[0][3]
    queue.component.queue(p.LOCAL_FILE, second)
    queue.play_to_the_end()

    numbers = exact_numbers(queue.card.heard())
    heard = [heard_of(numbers, 0, length), heard_of(numbers, length, length)]
    assert_heard_whole(heard, [length] * 2, rate, record_property)


def wait_for_the_end_of_the_first_decoder(queue):
    """The first decoder has read its file; the mix, the sink and the card still hold the end of it."""
    ended = queue.player.state.signals("TrackEnded")
    queue.play()
    ended.expect(lambda signal: True)


def test_a_pause_while_the_mix_plays_out_holds_the_next_item_at_its_start(rig, flac, record_property):
    # The second item cannot join the mix, and is counted exact.
    queue = Queue(rig, flac, [(48000, 3.0), (44100, 3.0)], 44100)
    wait_for_the_end_of_the_first_decoder(queue)
    queue.component.control.call("Pause")

    wait_for(lambda: queue.player.queue["CurrentItem"] == queue.items[1][3], "the second item")
    queue.player.wait_for_state(p.PAUSED)
    queue.card.wait_for_silence()
    assert len(queue.heard(queue.card.recording())[1]) == 0, "heard while paused"
    queue.component.control.call("Resume")
    queue.play_to_the_end()
    assert_heard_whole(queue.heard(queue.card.recording()), queue.lengths, queue.card_rate, record_property)


def test_a_seek_while_the_mix_plays_out_is_heard_from_there_before_the_next_item(rig, flac, record_property):
    # The second item cannot join the mix; the first is counted exact.
    queue = Queue(rig, flac, [(44100, 4.0), (48000, 3.0)], 44100)
    wait_for_the_end_of_the_first_decoder(queue)
    queue.component.control.call("SeekOffset", "u", 1000)

    wait_for(lambda: queue.player.queue["CurrentItem"] == queue.items[1][3], "the second item")
    queue.play_to_the_end()
    numbers = exact_numbers(audio.without_silence(queue.card.recording()))
    # The seek goes back from the last second to the first.
    late = np.flatnonzero(numbers >= 3 * queue.card_rate)[0]
    back = late + np.flatnonzero(numbers[late:] < 2 * queue.card_rate)[0]
    replayed = heard_of(numbers[back:], queue.card_rate, queue.lengths[0] - queue.card_rate)
    record_property("frames_heard_after_the_seek", len(replayed))
    assert_heard_whole([replayed], [queue.lengths[0] - queue.card_rate], queue.card_rate, record_property)


class Consumer:
    """A component that takes each item out of the queue a little after the player says that it has ended."""

    DELAY_S = 0.1

    def __init__(self, queue):
        self.queue, self.failure, self.taken = queue, None, 0
        self.ended = queue.player.state.signals("TrackEnded")
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.thread.join()
        if self.failure:
            raise self.failure

    def _run(self):
        while not self.stopping.is_set():
            try:
                self.ended.expect(lambda signal: True, timeout=0.5)
            except TimeoutError:
                continue
            time.sleep(self.DELAY_S)
            try:
                # At the end of the queue the mix's own end is a TrackEnded too, if the item is still there.
                if self.queue.player.queue.call("GetQueueSize"):
                    self.queue.component.playback.call("UnqueueItem", "u", 0)
                    self.taken += 1
            except BusError as error:
                self.failure = error
                return


def assert_consumed_whole(queue, consumer, record_property):
    """Each item was heard whole and taken out of the queue, and the player met no failed expectation."""
    consumer.stop()
    assert_heard_whole(queue.heard(queue.card.recording()), queue.lengths, queue.card_rate, record_property)
    assert (consumer.taken, queue.player.queue["size"]) == (len(queue.items), 0)
    assert "ExpectTrue" not in queue.player.program.log


# A consume mode: each item leaves the queue at its end. Where the next item has another rate the mix plays the
# ended one out after its end is announced; where it has the same, the next one has joined the mix by then.
@pytest.mark.parametrize(
    "rates, card_rate",
    [
        ((48000, 44100, 44100), 48000),
        ((48000, 44100, 44100), 44100),
        ((44100, 44100, 44100), 44100),
    ],
    ids=["48 -> 44.1 kHz, card at A's rate", "48 -> 44.1 kHz, card at B's rate", "44.1 kHz throughout"],
)
def test_items_taken_out_at_their_end_are_heard_whole(rig, flac, record_property, rates, card_rate):
    queue = Queue(rig, flac, list(zip(rates, [3.0, 2.0, 2.0])), card_rate)
    states = queue.player.state.changes("State")
    consumer = Consumer(queue)
    queue.play()
    queue.play_to_the_end()

    record_property("states", list(states))
    assert_consumed_whole(queue, consumer, record_property)
    assert p.IDLE not in states[:-1], f"idle before the end of the queue: {states}"


# Auto-next is off, as it is until a component turns it on: the component takes each item out when it has ended,
# and starts the next one itself once the player has played the ended one out and is idle.
def test_without_auto_next_an_item_taken_out_at_its_end_is_heard_whole_and_nothing_follows_it(
    rig, flac, record_property
):
    queue = Queue(rig, flac, [(44100, 2.0), (44100, 2.0)], 44100, autonext=False)
    consumer = Consumer(queue)
    queue.play()
    queue.play_to_the_end()
    assert (consumer.taken, queue.player.queue["size"]) == (1, 1)
    assert queue.player.queue["CurrentItem"] == queue.items[0][3], "the next item started by itself"

    queue.play()
    queue.play_to_the_end()
    assert_consumed_whole(queue, consumer, record_property)


# Until its decoder has ended, the playing item taken out of the queue stops at once, and nothing follows it.
@pytest.mark.parametrize("autonext", [True, False], ids=["auto-next on", "auto-next off"])
def test_the_playing_item_taken_out_before_its_end_stops_it(rig, flac, autonext):
    queue = Queue(rig, flac, [(44100, 4.0), (44100, 2.0)], 44100, autonext=autonext)
    queue.play()
    wait_for(lambda: audio.counter_numbers(queue.card.heard()).max(initial=0) >= queue.card_rate, "a second heard")
    queue.component.playback.call("UnqueueItem", "u", 0)
    queue.play_to_the_end()

    heard = queue.heard(queue.card.recording())
    assert len(heard[0]) < 3 * queue.card_rate, "the rest of the item was heard"
    assert (len(heard[1]), queue.player.queue["size"]) == (0, 1)


def take_out_the_next_item(queue):
    queue.component.playback.call("UnqueueItem", "u", 1)


def move_the_ended_item_behind_the_next(queue):
    queue.component.playback.call("UnqueueItem", "u", 0)
    queue.component.queue(p.LOCAL_FILE, queue.files[0], position=1)


def clear_the_queue(queue):
    queue.component.playback.call("QueueClear")


# While the mix plays out the first item, which the next cannot join. Each row: what the component does, whether
# B and C (counted) are heard whole or not at all, the item that plays next and its place, the queue's final size.
@pytest.mark.parametrize(
    "change, heard, next_item, size",
    [
        (take_out_the_next_item, [False, True], (2, 1), 2),
        (move_the_ended_item_behind_the_next, [True, True], (1, 0), 3),
        (clear_the_queue, [False, False], None, 0),
    ],
    ids=["the next item taken out", "the ended item moved behind the next", "the queue cleared"],
)
def test_the_queue_changed_during_a_play_out_plays_on_as_changed(
    rig, flac, record_property, change, heard, next_item, size
):
    queue = Queue(rig, flac, [(48000, 3.0), (44100, 2.0), (44100, 2.0)], 44100)
    states = queue.player.state.changes("State")
    wait_for_the_end_of_the_first_decoder(queue)
    change(queue)
    if next_item:
        index, position = next_item
        wait_for(lambda: queue.player.queue["CurrentItem"] == queue.items[index][3], "the next item")
        assert queue.player.queue["Position"] == position
    queue.play_to_the_end()

    counted = queue.heard(queue.card.recording())[1:]
    whole = [numbers if whole else None for numbers, whole in zip(counted, heard)]
    assert_heard_whole(whole, queue.lengths[1:], queue.card_rate, record_property)
    assert all(len(numbers) == 0 for numbers, whole in zip(counted, heard) if not whole), "heard what was taken out"
    assert queue.player.queue["size"] == size
    assert p.IDLE not in states[:-1], f"idle before the end of the queue: {states}"


# Next while the mix plays out the item that has ended goes on to the item that came after it, whether or not the
# ended one was taken out of the queue. B has another rate than A, so A is played out; the card counts B at its
# rate, or C at A's.
@pytest.mark.parametrize(
    "card_rate, taken_out",
    [(48000, True), (44100, True), (48000, False)],
    ids=["taken out, card at B's rate", "taken out, card at C's rate", "left in, card at B's rate"],
)
def test_next_after_the_end_of_an_item_plays_the_item_that_followed_it(
    rig, flac, record_property, card_rate, taken_out
):
    queue = Queue(rig, flac, [(44100, 4.0), (48000, 2.0), (44100, 2.0)], card_rate)
    items = queue.player.queue.changes("CurrentItem")
    wait_for_the_end_of_the_first_decoder(queue)
    if taken_out:
        queue.component.playback.call("UnqueueItem", "u", 0)
    queue.component.control.call("Next")
    queue.play_to_the_end()

    assert items[-2:] == [queue.items[1][3], queue.items[2][3]]
    heard = queue.heard(queue.card.recording())
    assert_heard_whole([None, *heard[1:]], queue.lengths, queue.card_rate, record_property)
    assert queue.player.queue["size"] == 3 - taken_out


def flac_header(file):
    """The signature and metadata blocks of a FLAC file, without a frame of sound."""
    data, end = file.read_bytes(), 4
    while True:
        last, length = data[end] & 0x80, int.from_bytes(data[end + 1 : end + 4], "big")
        end += 4 + length
        if last:
            return data[:end]


def picture(flac_file):
    """A PNG of 8 x 8 grey pixels: a stream that decodes, but to no sound."""

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + b"\x80" * 3 * 8 for _ in range(8))
    header = struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


# The contents of each, made from a good FLAC file.
BAD_FILES = {
    "zero bytes": lambda flac_file: b"",
    "random bytes": lambda flac_file: np.random.default_rng(36).bytes(64 * 1024),
    "a FLAC cut after its header": flac_header,
    "a picture": picture,
}


# Each bad file, between two good items, fails before a sound of it is heard: its error is reported and it ends
# as an item ends. Auto-next goes on to the good item after it; without auto-next the player idles, also when it
# comes to the bad file from a good one. The bad files are decoded for the mix, or, without gapless play, straight
# to the card.
@pytest.mark.parametrize(
    "autonext, gapless",
    [(True, True), (False, True), (True, False)],
    ids=["auto-next on", "auto-next off", "auto-next on, bad files not gapless"],
)
def test_a_file_that_fails_before_any_sound_ends_as_an_item_ends(
    rig, flac, tmp_path, record_property, autonext, gapless
):
    queue = Queue(rig, flac, [(44100, 1.0)] * (len(BAD_FILES) + 1), 44100, autonext=autonext)
    signals = EventLog()
    queue.player.bus.subscribe(signals.append, "com.vantrell.player.queue", "ItemError")
    queue.player.bus.subscribe(signals.append, "com.vantrell.player.state", "TrackEnded")
    states = queue.player.state.changes("State")
    bad = []
    for index, contents in enumerate(BAD_FILES.values()):
        file = tmp_path / f"bad{index}.flac"
        file.write_bytes(contents(queue.files[0]))
        position = 2 * index + 1
        bad.append((position, queue.component.queue(p.LOCAL_FILE, file, {}, {"gapless-enabled": gapless}, position)))

    if autonext:
        queue.play()
    for position, item in bad:
        if not autonext:
            queue.play()
            queue.component.playback.call("PlayItem", "u", position)
        signals.expect(lambda signal: signal.member == "ItemError" and signal.args == (item, position))
        signals.expect(lambda signal: signal.member == "TrackEnded")
        if not autonext:
            queue.player.wait_for_state(p.IDLE)
    queue.play_to_the_end()

    heard = queue.heard(queue.card.recording())
    if autonext:
        assert_heard_whole(heard, queue.lengths, queue.card_rate, record_property)
        assert p.IDLE not in states[:-1], f"idle before the end of the queue: {states}"
    else:
        assert all(len(numbers) == 0 for numbers in heard[1:]), "an item after a bad one was heard"
