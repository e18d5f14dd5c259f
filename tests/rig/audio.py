"""Test signals, as arrays of frames by channels, and ways to find them again in a recording."""

import wave

import numpy as np

_COUNTER_BASE = 30_000


def counter(frames, first=0):
    """A 16-bit stereo signal in which every frame tells its own number and none is silent."""
    numbers = np.arange(first, first + frames)
    return np.stack([numbers % _COUNTER_BASE + 1, numbers // _COUNTER_BASE + 1], axis=1).astype(np.int32)


def counter_numbers(frames):
    """The frame numbers that a stretch of the counter signal holds."""
    return (frames[:, 1].astype(np.int64) - 1) * _COUNTER_BASE + frames[:, 0] - 1


def tone(hertz, seconds, rate=44100, level=0.25, bits=16, channels=2):
    wave_form = np.sin(2 * np.pi * hertz * np.arange(int(seconds * rate)) / rate) * level * (2 ** (bits - 1) - 1)
    return np.repeat(wave_form.round().astype(np.int32)[:, None], channels, axis=1)


def pitch(frames, rate=44100):
    """The strongest frequency of the first channel."""
    samples = frames[:, 0] - frames[:, 0].mean()
    return np.abs(np.fft.rfft(samples)).argmax() * rate / len(samples)


def to_pcm(frames, bits=16):
    """Signed little-endian samples, packed."""
    return np.ascontiguousarray(frames, "<i4").view(np.uint8).reshape(-1, 4)[:, : bits // 8].tobytes()


def from_pcm(data, bits=16, channels=2):
    if bits != 24:
        return np.frombuffer(data, f"<i{bits // 8}").astype(np.int32).reshape(-1, channels)
    widened = np.zeros((len(data) // 3, 4), np.uint8)
    widened[:, 1:] = np.frombuffer(data, np.uint8).reshape(-1, 3)
    return (widened.view("<i4") >> 8).reshape(-1, channels)


def write_wav(path, frames, rate=44100, bits=16):
    with wave.open(str(path), "wb") as file:
        file.setparams((frames.shape[1], bits // 8, rate, 0, "NONE", ""))
        file.writeframes(to_pcm(frames, bits))
    return path


def read_wav(path):
    with wave.open(str(path)) as file:
        return from_pcm(file.readframes(file.getnframes()), file.getsampwidth() * 8, file.getnchannels())


def without_silence(frames):
    return frames[frames.any(axis=1)]


def find(needle, haystack):
    """The frame at which `needle` first stands in `haystack`, bit for bit, or None."""
    wanted, data = to_pcm(needle, 32), to_pcm(haystack, 32)
    frame_size = 4 * haystack.shape[1]
    offset = data.find(wanted)
    while offset > 0 and offset % frame_size:
        offset = data.find(wanted, offset + 1)
    return offset // frame_size if offset >= 0 else None
