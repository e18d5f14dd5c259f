"""For each source, someone who plays a tone through it, from the far end of its protocol."""

import contextlib
import functools
import itertools
import json
import subprocess
import threading
import time
from pathlib import Path

import numpy as np

from airplay import media
from airplay.clocks import SECOND
from airplay.sender import PairedSender
from rig import audio, player
from rig.waiting import wait_for
from roon import sood
from roon.controller import Controller
from sources import bluez
from sources.control_point import ControlPoint, TrackServer
from spotify import tracks
from spotify.access_point import AccessPoint
from spotify.cdn import Cdn
from spotify.playback_service import PlaybackService
from spotify.wire import decode
from zorev import cloud
from zorev.app import App

RATE = 44100
SECONDS = 40


@functools.cache
def music(hertz):
    """A tone with hiss, so that it costs as much to carry and to decode as music does."""
    return audio.tone(hertz, SECONDS) + np.random.default_rng(hertz).integers(1, 500, (SECONDS * RATE, 2), np.int32)


@functools.cache
def flac_file(hertz):
    wav = audio.write_wav(Path(f"/tmp/music-{hertz}.wav"), music(hertz))
    subprocess.run(["flac", "--silent", "--delete-input-file", wav], check=True)
    return wav.with_suffix(".flac")


def _in_background(send, *arguments):
    """Sends until all is sent or the device has hung up."""

    def body():
        with contextlib.suppress(OSError):
            send(*arguments)

    threading.Thread(target=body, daemon=True).start()


class Listener:
    """Make it before its `program` starts, which is to get `options` and `environment`."""

    program = None
    options, environment = (), {}
    audible = True

    def __init__(self, device):
        self.device = device

    def wait_until_ready(self):
        """After each start of the program."""

    def play(self, hertz, title):
        """Starts a new session. Returns the title that the player is to show."""
        raise NotImplementedError

    def expect_volume(self, percent):
        """Waits to be told of the amplifier's volume, if the protocol has that."""

    def expect_end(self):
        """Waits to be told that another source has the output, and leaves."""


class File(Listener):
    program = "ovkplayerd"

    def wait_until_ready(self):
        self._component = self.device.player.register("files")

    def play(self, hertz, title):
        self._component.master().play(player.LOCAL_FILE, flac_file(hertz), {"track-name": title})
        return title


class Upnp(Listener):
    program = "upnp-rendererd"
    _PAUSED = "Rend: PLAYING -> PAUSED"
    _DIDL_LITE = """<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/"
      xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">
      <item id="1" parentID="0" restricted="1"><dc:title>{}</dc:title><upnp:class>object.item.audioItem</upnp:class>
      </item></DIDL-Lite>"""

    def wait_until_ready(self):
        self._control_point = ControlPoint()

    def play(self, hertz, title):
        self._control_point.call("Stop")
        self._control_point.play(TrackServer(flac_file(hertz)).uri, self._DIDL_LITE.format(title))
        self._pauses = self.device.programs[self.program].log.count(self._PAUSED)
        return title

    def expect_end(self):
        self.device.programs[self.program].wait_for_log(self._PAUSED, self._pauses + 1)


class AirPlay(Listener):
    program = "raopd"

    def __init__(self, device):
        super().__init__(device)
        self.senders = []

    def play(self, hertz, title):
        self._sender = sender = PairedSender(self).start()
        self._stream = stream = sender.add_buffered_stream()
        _in_background(stream.write, stream.pack(media.verbatim_alac(music(hertz))).values())
        sender.set_parameter("application/x-dmap-tagged", media.dmap(minm=title))
        sender.anchor(stream.rtp_time(0), sender.clock.now() + SECOND // 2)
        return title

    def expect_volume(self, percent):
        self._sender.events.expect(lambda event: abs(100 * event.get("volume", -1) - percent) < 1.5)

    def expect_end(self):
        self._sender.events.expect(lambda event: event.get("value") == "pbpr")
        self._sender.request("TEARDOWN")
        self._sender.connection.socket.close()


class Spotify(Listener):
    program = "spotify-connectd"

    def __init__(self, device):
        super().__init__(device)
        self._access_point, self._cdn = AccessPoint(device.rig), Cdn(device.rig)
        self._service = PlaybackService(self._access_point, self._cdn)
        self.options = ("-u", "alice", "-p", "password")
        self.environment = self._access_point.environment

    def wait_until_ready(self):
        self._access_point.wait_until_logged_in()

    def play(self, hertz, title):
        self._service.forget_state()
        self._service.play([tracks.Track(title, tracks.FLAC, flac_file(hertz).read_bytes(), music(hertz))])
        self._service.updates.skip_past()
        return title

    def expect_volume(self, percent):
        def reported():
            requests = self._access_point.all("request")
            return [decode(request.body)[1] for request in requests if request.uri.endswith("/volume")]

        wait_for(lambda: reported()[-1:] == [percent * 655], f"volume {percent}")

    def expect_end(self):
        self._service.updates.expect(lambda update: update.state.paused or not update.state.state_id)


class Zorev(Listener):
    program = "zorev-connectd"

    class _Queue(cloud.QueueServer):
        item = {}

        def media_info(self, number):
            return super().media_info(number) | self.item

    def __init__(self, device):
        super().__init__(device)
        self._queue = self._Queue(cloud.trusted_authority(), cloud.AudioServer(None, 0), 1)

    def play(self, hertz, title):
        self._app = app = App()
        app.start_session()
        app.expect("notifySessionStarted")
        self._queue.item = {"srcUrl": TrackServer(flac_file(hertz)).uri, "metadata": {"title": title}}
        assert app.call("loadCloudQueue", **self._queue.load_members(autoplay=True)) == 0
        return title

    def expect_volume(self, percent):
        self._app.packets.expect(lambda packet: round(100 * packet.get("volume", {}).get("level", -1)) == percent)

    def expect_end(self):
        self._app.wait_for_close()


class Roon(Listener):
    program = "roon-readyd"
    _PACKET_FRAMES = 352

    def wait_until_ready(self):
        self.device.programs[self.program].wait_for_log("unicast socket is bound to")
        description, ip = sood.discover()
        self._address = (ip, int(description["tcp_port"]))

    def play(self, hertz, title):
        self._controller = controller = Controller(self._address)
        controller.begin_setup()
        controller.finish_setup()
        status = {"state": "playing", "now_playing": {"three_line_title": title}}
        controller.run(f"raat.transport.update_status([==[{json.dumps(status)}]==])")
        _in_background(self._send_in_real_time, controller, music(hertz))
        controller.run(f"start({SECOND // 2}, 0)")
        return title

    def expect_volume(self, percent):
        self._controller.events.expect(lambda event: event[0] == "volume" and event[1]["value"] == percent)

    def expect_end(self):
        assert json.loads(self._controller.expect("lost")[0]) == {"reason": "source_deselected"}
        self._controller.close()

    def _send_in_real_time(self, controller, frames):
        start = time.monotonic()
        for index in range(0, len(frames), self._PACKET_FRAMES):
            time.sleep(max(start + index / RATE - time.monotonic(), 0))
            controller.send_packet(index, frames[index : index + self._PACKET_FRAMES], wait=False)


class Bluetooth(Listener):
    program = "a2dp-sinkd"
    environment = bluez.ENVIRONMENT

    def __init__(self, device):
        super().__init__(device)
        self._bluez = bluez.Bluez(device.rig)
        self._numbers = itertools.count(1)
        self._encode = functools.cache(lambda hertz: bluez.encode_sbc(device.rig, Path("/tmp"), music(hertz)))

    def wait_until_ready(self):
        self._bluez.wait_for_endpoint()

    def play(self, hertz, title):
        sbc = self._encode(hertz)
        self._phone = bluez.Phone(self._bluez, next(self._numbers))
        self._phone.start(sbc)
        return "Bluetooth Audio"

    def expect_end(self):
        self._bluez.calls.expect((self._phone.device, "Disconnect"))
        self._phone.leave()


class Input(Listener):
    program = "mcuinput"
    audible = False  # Its signal goes past the player.

    def wait_until_ready(self):
        self.device.programs[self.program].wait_for_log("initial input")

    def play(self, hertz, title):
        panel = self.device.rig.bus.remote("com.vantrell.mcuinput", "/com/vantrell/mcuinput")
        assert panel.call("SetInput", "a{ss}", {"id": "OPT", "name": title, "type": "digital"})
        self._switches = len(self.device.platform.calls("SetInput"))
        return title

    def expect_end(self):
        wait_for(lambda: ("MED", "mcuinput") in self.device.platform.calls("SetInput")[self._switches :], "the switch")


LISTENERS = (File, Upnp, AirPlay, Spotify, Zorev, Roon, Bluetooth, Input)
