"""The virtual sound card: ALSA's default device, paced in real time by a private PulseAudio, and recorded."""

import wave
from pathlib import Path

import numpy as np

from . import audio
from .paths import RUNTIME
from .waiting import TIMEOUT, wait_for

_SOCKET = RUNTIME / "pulse"
ENVIRONMENT = {"ALSA_CONFIG_PATH": str(Path(__file__).with_name("alsa.conf")), "PULSE_SERVER": f"unix:{_SOCKET}"}

# The card stands for hardware, which a busy machine does not slow down.
_PRIORITY = ["nice", "-n", "-15"]


class Card:
    """What is played in the card's own format is recorded bit for bit, except that the sink may trim some dozens
    of frames at a stream's start, and that on a busy machine an underrun inserts silence."""

    def __init__(self, rig, rate, bits, channels, record=True):
        self.rate, self.bits, self.channels = rate, bits, channels
        self._frame_size = channels * bits // 8
        self._file = RUNTIME / "recording.raw"
        self._start = 0
        sink = f"module-null-sink sink_name=card norewinds=1 format=s{bits}le rate={rate} channels={channels}"
        server = rig.start(
            *_PRIORITY, "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm",
            "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--log-level=error",
            "-L", sink, "-L", f"module-native-protocol-unix auth-anonymous=1 socket={_SOCKET}",
            name="pulseaudio", env={"HOME": str(RUNTIME)},
        )  # fmt: skip
        server.wait_until(_SOCKET.exists, "the socket")
        with open(self._file, "wb") as file:
            if not record:
                return
            recorder = rig.start(
                *_PRIORITY, "parec", "--device=card.monitor", "--raw", "--latency-msec=20",
                f"--format=s{bits}le", f"--rate={rate}", f"--channels={channels}",
                name="parec", env=ENVIRONMENT, stdout=file,
            )  # fmt: skip
        recorder.wait_until(self._size, "the first sample")

    def _size(self):
        size = self._file.stat().st_size
        return size - size % self._frame_size

    def _bytes(self):
        return np.fromfile(self._file, np.uint8, self._size() - self._start, offset=self._start).tobytes()

    def forget(self):
        """Starts the recording afresh."""
        self._start = self._size()

    def length(self):
        """How many frames have been recorded, without reading them."""
        return (self._size() - self._start) // self._frame_size

    def recording(self):
        """Frames by channels, silence included."""
        return audio.from_pcm(self._bytes(), self.bits, self.channels)

    def heard(self):
        """The recording with every silent frame left out."""
        return audio.without_silence(self.recording())

    def wait_for_sound(self, frames, timeout=TIMEOUT):
        """Waits until that many frames have been heard, and returns all that were."""
        wait_for(lambda: len(self.heard()) >= frames, f"{frames} frames of sound", timeout)
        return self.heard()

    def wait_for_silence(self, seconds=0.5, timeout=TIMEOUT):
        """Waits until the card has played that much silence in a row, counted from now."""
        frames, since = int(seconds * self.rate), len(self.recording())

        def silent():
            played = self.recording()[since:]
            return len(played) >= frames and not played[-frames:].any()

        wait_for(silent, "silence", timeout)

    def save(self, file):
        with wave.open(file, "wb") as output:
            output.setparams((self.channels, self.bits // 8, self.rate, 0, "NONE", ""))
            output.writeframes(self._bytes())
