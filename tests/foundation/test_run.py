"""The device as ./run starts it, once it is built."""

import os
import signal
import sys

import numpy as np

from rig import ROOT, audio
from rig.daemons import DAEMONS

DESK = (sys.executable, "-m", "rig.desk")
ENV = {"PYTHONPATH": ROOT / "tests"}


def encode(rig, path, frames, rate=44100):
    wav = audio.write_wav(path.with_suffix(".wav"), frames, rate)
    rig.run_peer(*(("flac", "-s", wav, "-o") if path.suffix == ".flac" else ("lame", "--quiet", wav)), path)
    return path


def record(rig, tmp_path, *files):
    result = rig.run_peer(*DESK, "--once", "--record", tmp_path / "out.wav", *files, env=ENV, timeout=200)
    return result.stdout, audio.without_silence(audio.read_wav(tmp_path / "out.wav"))


def test_two_files_are_played_to_their_ends(rig, tmp_path):
    first = encode(rig, tmp_path / "a.flac", audio.counter(3 * 44100))
    second = encode(rig, tmp_path / "b.mp3", audio.tone(1000, 3))
    shown, heard = record(rig, tmp_path, first, second)

    faded_in = 4000
    joint = audio.find(audio.counter(3 * 44100 - faded_in, first=faded_in), heard) + 3 * 44100 - faded_in
    assert abs(audio.pitch(heard[joint:]) - 1000) < 2
    assert 2.95 < np.count_nonzero(np.abs(heard[joint:, 0]) > 100) / 44100 < 3.02
    assert shown.count("playing: ") == 2
    assert [line.split()[0] for line in shown.splitlines() if "not started" in line] == ["a2dp-sinkd"]
    assert all(name in shown for name in DAEMONS)


def test_items_that_the_mixer_would_cut_are_heard_whole(rig, tmp_path):
    short = encode(rig, tmp_path / "short.flac", audio.counter(20000))
    before_other_rate = encode(rig, tmp_path / "long.flac", audio.counter(100000, first=20000))
    other_rate = encode(rig, tmp_path / "other.flac", audio.tone(500, 2.5, 48000), 48000)
    _, heard = record(rig, tmp_path, short, before_other_rate, other_rate)

    assert audio.find(audio.counter(16000, first=4000), heard) is not None
    assert audio.find(audio.counter(96000, first=24000), heard) is not None
    assert abs(audio.pitch(heard[-44100:]) - 500) < 2


def test_it_plays_a_tone_and_stops_cleanly_on_ctrl_c(rig):
    desk = rig.start_peer(*DESK, env=ENV)
    desk.wait_for_log("playing: /tmp/tone.wav (desk)\nidle\n", timeout=200)
    os.killpg(desk.pid, signal.SIGINT)
    assert desk.wait() == 0


def test_what_cannot_be_played_is_an_error(rig, tmp_path):
    (tmp_path / "text").write_text("no sound in here\n" * 100)
    for item, complaint in [("http://example.test/a.mp3", "--lan"), (tmp_path / "text", "cannot play")]:
        result = rig.run_peer(*DESK, "--once", item, env=ENV, check=False, timeout=100)
        assert (result.returncode, complaint in result.stderr) == (1, True)
