"""Audio as a sender packs it: lists of payloads, each holding the same number of frames."""

import struct
import subprocess

import numpy as np

from rig import audio


def _chunks(frames, size):
    return [frames[at : at + size] for at in range(0, len(frames), size)]


def _ffmpeg(*arguments):
    return subprocess.run(["ffmpeg", "-v", "error", *map(str, arguments)], check=True, capture_output=True).stdout


def noise(frames, bits=16, seed=1):
    """A stereo signal that occurs only once, and that a lossless encoder still finds worth compressing."""
    hiss = np.random.default_rng(seed).integers(1, 200, (frames, 2), np.int32)
    return audio.tone(440, frames / 44100 + 1, bits=bits)[:frames] + hiss


def l16(frames, size=352):
    return [chunk.astype(">i2").tobytes() for chunk in _chunks(frames, size)]


def verbatim_alac(frames, size=352):
    """Uncompressed ALAC packets that lack the end tag, as simple senders make them."""

    def packet(chunk):
        header = 0b001_0000_000000000000_1_00_1 << 32 | len(chunk)
        samples = chunk.astype(">i2").tobytes()
        return ((header << 8 * len(samples) | int.from_bytes(samples, "big")) << 1).to_bytes(len(samples) + 7, "big")

    return [packet(chunk) for chunk in _chunks(frames, size)]


def alac(frames, directory, bits=16):
    """Packets of 4096 frames from a real encoder."""
    encoded = directory / "signal.m4a"
    _ffmpeg("-y", "-i", audio.write_wav(directory / "signal.wav", frames, bits=bits), "-c:a", "alac", encoded)
    data, listing = (
        _ffmpeg("-i", encoded, "-map", "0:a", "-c", "copy", "-f", form, "-") for form in ("data", "framecrc")
    )
    ends = np.cumsum([int(line.split(b",")[4]) for line in listing.splitlines() if not line.startswith(b"#")])
    return [data[start:end] for start, end in zip([0, *ends], ends)]


def aac(frames, directory):
    """Packets of 1024 frames, and what a second decoder makes of them from the second packet on."""
    encoded, decoded = directory / "signal.aac", directory / "decoded.wav"
    # Decoders fill substituted noise each in their own way.
    _ffmpeg("-y", "-i", audio.write_wav(directory / "signal.wav", frames), "-c:a", "aac", "-aac_pns", "0", encoded)
    subprocess.run(["faad", "-q", "-o", decoded, encoded], check=True)
    stream, packets = encoded.read_bytes(), []
    while stream:
        length = int.from_bytes(stream[3:6], "big") >> 5 & 0x1FFF
        packets.append(stream[7:length])
        stream = stream[length:]
    return packets, audio.read_wav(decoded)


def dmap(**items):
    def item(tag, value):
        return tag.encode() + struct.pack(">I", len(value)) + value

    return item("mlit", b"".join(item(tag, text.encode()) for tag, text in items.items()))
