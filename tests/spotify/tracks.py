"""Audio files as the service stores them, made with the reference encoders, and what they decode to."""

import hashlib
import struct
import subprocess
from dataclasses import dataclass
from pathlib import Path

from rig import audio

RATE = 44100
VORBIS, MP3, FLAC = 1, 2, 6


@dataclass
class Track:
    name: str
    format: int
    data: bytes
    frames: object  # as the reference decoder gives them

    @property
    def file_id(self):
        return hashlib.sha1(self.name.encode()).digest()

    @property
    def duration_ms(self):
        return len(self.frames) * 1000 // RATE


def _convert(name, frames, encode, decode):
    """Runs two command lines over files that stand for {wav} and {coded}."""
    paths = {"wav": Path(f"/tmp/{name}.wav"), "coded": Path(f"/tmp/{name}.coded")}
    audio.write_wav(paths["wav"], frames)
    for command in (encode, decode):
        subprocess.run(command.format(**paths).split(), check=True)
    return paths["coded"].read_bytes(), audio.read_wav(paths["wav"])


def flac(name, frames, compress=True):
    """Uncompressed, it takes 176 kB a second, so that a long track is never wholly in the device's buffer."""
    verbatim = "" if compress else "-l 0 --disable-constant-subframes --disable-fixed-subframes"
    encode = f"flac -s -f --no-padding -S 1s {verbatim} -o {{coded}} {{wav}}"
    return Track(name, FLAC, *_convert(name, frames, encode, "flac -s -f -d -o {wav} {coded}"))


def counter_flac(name, seconds, first=0, compress=False):
    """Every frame tells its number, counted from `first`."""
    return flac(name, audio.counter(int(seconds * RATE), first), compress)


def vorbis(name, frames):
    data, decoded = _convert(name, frames, "oggenc -Q -q 5 -o {coded} {wav}", "oggdec -Q -o {wav} {coded}")
    hundredth, no_bias = 127, 0
    seek_table = struct.pack("<HBII", 110, 0, len(decoded), len(data)) + bytes([no_bias] + [hundredth] * 100)
    metadata_page = (bytes(28) + b"\x81" + seek_table).ljust(167, b"\0")
    return Track(name, VORBIS, metadata_page + data, decoded)


def mp3(name, frames):
    encode, decode = "lame --quiet -b 192 {wav} {coded}", "lame --quiet --mp3input --decode {coded} {wav}"
    return Track(name, MP3, *_convert(name, frames, encode, decode))
