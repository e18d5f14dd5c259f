"""From discovery to samples."""

import numpy as np
import pytest

from rig import audio
from roon.endpoint import Endpoint

MS = 10**6


def noise(frames, bits=16, channels=2):
    """No sample is near zero, so silence is always the endpoint's doing."""
    random = np.random.default_rng(1)
    level = random.integers(2 ** (bits - 3), 2 ** (bits - 1), (frames, channels))
    return level * random.choice([-1, 1], level.shape)


def ramp(frames, rising):
    samples = frames.astype(np.int64).ravel()
    steps = np.arange(samples.size) if rising else samples.size - np.arange(samples.size)
    return (np.sign(samples) * (np.abs(samples) * steps // samples.size)).reshape(frames.shape)


def send(controller, signal, packet_frames, order=None):
    for number in range(len(signal) // packet_frames) if order is None else order:
        controller.send_packet(number * packet_frames, signal[number * packet_frames :][:packet_frames])


@pytest.mark.parametrize("rate, bits, channels", [(44100, 16, 2), (96000, 24, 2), (192000, 32, 2), (48000, 16, 1)])
def test_a_stream_is_heard_bit_for_bit_between_its_ramps(rig, rate, bits, channels):
    platform = rig.start_platform(model="ovk-model5")
    card = rig.start_card(rate, bits, channels)
    endpoint = Endpoint(rig, platform, rig.start_player())
    controller = endpoint.controller()
    controller.begin_setup(rate, bits, channels)
    controller.finish_setup()

    packet, ten_ms = rate // 50, rate // 100
    signal = noise(250 * packet, bits, channels)
    lost = 9
    send(controller, signal, packet, [1, 0, 2, 5, 4, 3, 4, 6, 7, 8, 0, *range(lost + 1, 250)])
    controller.run(f"stop_after({rate // 2})")
    start_time = controller.value(f"start({2000 * MS}, 0)")
    endpoint.player.program.wait_for_log(f"-> {start_time - 25_500_000} (")

    (stats,) = controller.expect("stopped")
    assert (stats["write_count"], stats["samples_dropped"]) == (249, packet)
    expected = signal[: stats["samples_out"]].copy()
    expected[lost * packet :][:packet] = 0
    expected[:ten_ms], expected[-ten_ms:] = ramp(expected[:ten_ms], True), ramp(expected[-ten_ms:], False)
    expected = audio.without_silence(expected)
    card.wait_for_sound(len(expected))
    card.wait_for_silence()
    assert np.array_equal(card.heard(), expected)


def test_gaps_stops_and_restarts_fall_on_the_exact_frame(endpoint):
    controller = endpoint.controller()
    puller = endpoint.set_up(controller)
    signal = noise(20 * 441)
    send(controller, signal, 441, [number for number in range(20) if number != 2])

    controller.run(f"start({500 * MS}, 0)")
    assert not puller.pull(100).any(), "audio before the player had the trigger"
    puller.seek(trigger := puller.wait_for_trigger())
    assert trigger == 490 * MS
    expected = np.concatenate([ramp(signal[:441], True), signal[441:882], 0 * signal[:441], signal[1323:2000]])
    assert np.array_equal(np.concatenate([puller.pull(250) for _ in range(8)]), expected)

    controller.run("raat.output.stop(token)")
    tail = np.concatenate([puller.pull(300), puller.pull(300)])
    assert np.array_equal(tail[:441], ramp(signal[2000:2441], False)) and not tail[441:].any()

    # The request's flag is still set from the first trigger.
    controller.run(f"start({2000 * MS}, 4410)")
    assert not puller.pull(100).any(), "audio before the new start time"
    puller.seek(puller.wait_for_trigger())
    assert np.array_equal(puller.pull(441), ramp(signal[4410:4851], True))

    # A start behind what has been played is silent, not stale, until it has caught up.
    controller.run(f"raat.output.stop(token) start({3000 * MS}, 4410)")
    puller.seek(puller.wait_for_trigger())
    assert not puller.pull(882).any()
    assert np.array_equal(puller.pull(441), ramp(signal[5292:5733], True))


@pytest.mark.parametrize("ppm", [200, -200])
def test_drift_is_corrected_after_the_warm_up(endpoint, ppm):
    rate, pull, pulls_per_packet = 48000, 480, 10
    packet = pull * pulls_per_packet
    controller = endpoint.controller()
    puller = endpoint.set_up(controller, rate)
    controller.send_packet(0, audio.counter(packet))
    controller.run(f"raat.output.set_remote_time(token, 0, true) start({10 * MS}, 0)")
    puller.seek(puller.wait_for_trigger())

    ends = [0]  # how many of the stream's frames had been used after each pull
    for number in range(1, 301):
        controller.send_packet(number * packet, audio.counter(packet, number * packet))
        ends += [int(audio.counter_numbers(puller.pull(pull))[-1]) + 1 for _ in range(pulls_per_packet)]
        now = number * 100 * MS
        endpoint.set_clock(controller, puller, now)
        controller.run(f"raat.output.set_remote_time(token, {now * ppm // 10**6}, false)")

    ends[1] = pull  # the ramp hides the first pull's numbers
    corrections = np.diff(ends) - pull
    assert not corrections[:1000].any()
    assert set(corrections[1000:]) == {0, -np.sign(ppm)}
    assert controller.stats()["samples_out"] == len(corrections) * pull + corrections.sum()
    residual_ms = 30_000 * ppm / 10**6 + corrections.sum() * 1000 / rate
    assert residual_ms == pytest.approx(3 * np.sign(ppm), abs=0.1)


def test_receiving_a_packet_makes_no_garbage(endpoint):
    controller = endpoint.controller()
    endpoint.set_up(controller)
    controller.run(
        """
        collectgarbage("stop")
        sizes = {}
        for i = 1, 50 do sizes[i] = 0.0 end
        local write, seen = stream.write, 0
        stream.write = function(...)
          write(...)
          seen = seen + 1
          sizes[seen] = collectgarbage("count")
          if seen == 50 then emit("growth", sizes[50] - sizes[5]) end
        end"""
    )
    for number in range(50):
        controller.send_packet(number * 100, noise(100), wait=False)
    assert controller.expect("growth") == [0]
