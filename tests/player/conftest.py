import functools
import http.server
import threading

import pytest

from rig import audio, network


@pytest.fixture
def flac(rig, tmp_path):
    """Writes frames to a FLAC file: flac("a", frames, TITLE="One")."""

    def write(name, frames, rate=44100, **tags):
        wav = audio.write_wav(tmp_path / f"{name}.wav", frames, rate)
        rig.run_peer("flac", "--silent", *(f"--tag={key}={value}" for key, value in tags.items()), wav)
        return wav.with_suffix(".flac")

    return write


@pytest.fixture
def url(rig, tmp_path):
    """The URL of a file in tmp_path, on a server that knows no ranges and so cannot seek."""

    class Handler(http.server.SimpleHTTPRequestHandler):
        def end_headers(self):
            self.send_header("Accept-Ranges", "none")
            super().end_headers()

    server = http.server.ThreadingHTTPServer((network.PEER_IP, 0), functools.partial(Handler, directory=tmp_path))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return lambda file: f"http://{network.PEER_IP}:{server.server_port}/{file.name}"
