"""Scripted senders: one of the older kind, and one that pairs."""

import contextlib
import re
import threading
import uuid

from airplay import pairing
from airplay.clocks import SECOND, Grandmaster, TimingServer
from airplay.device import PORT
from airplay.rtsp import RtspConnection, encode_message
from airplay.streams import BufferedStream, RealtimeStream
from rig.network import DEVICE_IP, PEER_IP, PEER_MAC
from rig.waiting import EventLog

SETUP_CODE = "5172"
MEDIA_REMOTE = "1910A70F-DBC0-4242-AF95-115DB30604E1"
ALAC_44100_24, AAC_44100 = 1 << 19, 1 << 22


def alac_attributes(frames_per_packet):
    return f"a=rtpmap:96 AppleLossless\r\na=fmtp:96 {frames_per_packet} 0 16 40 10 14 2 255 0 0 44100\r\n"


L16 = "a=rtpmap:96 L16/44100/2\r\n"
ALAC = alac_attributes(352)
AAC = "a=rtpmap:96 mpeg4-generic/44100/2\r\na=fmtp:96 mode=AAC;constantDuration=1024\r\n"


class Sender:
    """A control connection."""

    DACP_ID, ACTIVE_REMOTE = "14413BE4996FEA4", "2543110914"

    def __init__(self, device, clock=None, port=PORT):
        self.device = device
        device.senders.append(self)
        self.clock = clock or TimingServer()
        self.connection = RtspConnection.connect(DEVICE_IP, port)

    def request(self, method, url=f"rtsp://{DEVICE_IP}/1", headers=None, expect=200, **content):
        headers = {"DACP-ID": self.DACP_ID, "Active-Remote": self.ACTIVE_REMOTE, **(headers or {})}
        response = self.connection.request(method, url, headers, **content)
        assert response.status == expect, f"{method} {url}: {response.start_line}"
        return response

    def set_parameter(self, content_type, body, expect=200):
        self.request(
            "SET_PARAMETER", headers={"Content-Type": content_type, "RTP-Info": "rtptime=0"}, body=body, expect=expect
        )

    def set_text(self, line, expect=200):
        self.set_parameter("text/parameters", f"{line}\r\n".encode(), expect)

    def get_text(self, name):
        return self.request(
            "GET_PARAMETER", headers={"Content-Type": "text/parameters"}, body=f"{name}\r\n".encode()
        ).body.decode()

    def configure(self, expect=200, **settings):
        return self.request("POST", "/configure", plist={"ConfigurationDictionary": settings}, expect=expect)


class LegacySender(Sender):
    @staticmethod
    def describe(attributes):
        session = f"v=0\r\no=- 1 0 IN IP4 {PEER_IP}\r\ns=-\r\nc=IN IP4 {DEVICE_IP}\r\nt=0 0\r\n"
        return f"{session}m=audio 0 RTP/AVP 96\r\n{attributes}".encode()

    def start(self, attributes, frames_per_packet=352, expect=200):
        """ANNOUNCE, SETUP and RECORD; `expect` is the status of the last."""
        stream = self.set_up(attributes, frames_per_packet)
        self.record(expect=expect)
        return stream

    def record(self, stream=None, expect=200):
        """With `stream`, RTP-Info names its next packet, as most senders' RECORD does."""
        headers = self._rtp_info(stream, stream.next_packet) if stream else {}
        self.request("RECORD", headers=headers, expect=expect)

    def flush(self, stream, number):
        """Until packet `number`, which is where the stream goes on."""
        self.request("FLUSH", headers=self._rtp_info(stream, number))

    @staticmethod
    def _rtp_info(stream, number):
        return {"RTP-Info": f"seq={stream.sequence(number)};rtptime={stream.rtp_time(number)}"}

    def set_up(self, attributes, frames_per_packet=352):
        """ANNOUNCE and SETUP."""
        stream = RealtimeStream(self.device, frames_per_packet)
        self.request("ANNOUNCE", headers={"Content-Type": "application/sdp"}, body=self.describe(attributes))
        transport = f"RTP/AVP/UDP;unicast;mode=record;control_port={stream.control_port};timing_port={self.clock.port}"
        answer = self.request("SETUP", headers={"Transport": transport}).headers["Transport"]
        self.ports = {name: int(port) for name, port in re.findall(r"(\w+)_port=(\d+)", answer)}
        stream.connect(self.ports["server"], self.ports["control"])
        return stream


class PairedSender(Sender):
    """Pairs transiently. `events` lists the receiver's requests, each with its stream id if it has one. A request
    of the type `holding` is answered only once `released` is set, and so are those after it. Once `deaf` is set,
    the next request is the last read until `released` is set."""

    def __init__(self, device, clock=None, code=SETUP_CODE, holding=None):
        super().__init__(device, clock)
        self.events = EventLog()
        self.holding, self.released, self.deaf = holding, threading.Event(), threading.Event()
        self._secret = pairing.pair_transiently(self.connection, code)
        self._uses_ptp = isinstance(self.clock, Grandmaster)

    def start(self, **entries):
        self.set_up(**entries)
        self.record()
        return self

    def set_up(self, **entries):
        timing = {"timingProtocol": "PTP"} if self._uses_ptp else {"timingPort": self.clock.port}
        request = {
            "deviceID": PEER_MAC,
            "sessionUUID": uuid.uuid4().bytes,
            "sourceVersion": "380.10",
            **timing,
            **entries,
        }
        answer = self.request("SETUP", plist=request).plist
        assert not self._uses_ptp or DEVICE_IP in answer["timingPeerInfo"]["Addresses"]

        channel = RtspConnection.connect(DEVICE_IP, answer["eventPort"])
        channel.socket.settimeout(None)
        channel.encrypt(*(self._key("Events-Salt", f"Events-{way}-Encryption-Key") for way in ("Write", "Read")))
        self.event_channel = channel
        threading.Thread(target=self._serve_events, args=[channel], daemon=True).start()

    def record(self):
        self.request("RECORD")
        if self._uses_ptp:
            self.request("SETPEERS", plist=[PEER_IP, DEVICE_IP, "not an address"])

    def wait_until_synchronised(self):
        for _ in range(8 if self._uses_ptp else 0):
            self.clock.answered.expect(lambda _: True)

    def add_realtime_stream(self):
        stream = RealtimeStream(self.device)
        answer = self._add_stream(stream, type=96, controlPort=stream.control_port, latencyMin=stream.LATENCY)
        stream.connect(answer["dataPort"], answer["controlPort"])
        return stream

    def add_buffered_stream(self, spf=352, **entries):
        stream = BufferedStream(self.device, spf, entries.get("shk"))
        answer = self._add_stream(stream, type=103, **entries)
        assert answer["audioBufferSize"] == 8 << 20
        stream.connect(answer["dataPort"])
        return stream

    def anchor(self, rtp_time, time_ns, timeline=None, expect=200):
        seconds, nanoseconds = divmod(time_ns, SECOND)
        anchor = {
            "rate": 1,
            "rtpTime": rtp_time,
            "networkTimeSecs": seconds,
            "networkTimeFrac": (nanoseconds << 64) // SECOND,
            "networkTimeTimelineID": timeline or self.clock.timeline,
        }
        self.request("SETRATEANCHORTIME", plist=anchor, expect=expect)

    def flush(self, stream, until, start=None):
        points = {"Until": until} if start is None else {"From": start, "Until": until}
        request = {f"flush{end}Seq": stream.sequence(number) for end, number in points.items()}
        request |= {f"flush{end}TS": stream.rtp_time(number) for end, number in points.items()}
        self.request("FLUSHBUFFERED", plist=request)

    def feedback(self):
        return self.request("POST", "/feedback").plist

    def _key(self, salt, info):
        return pairing.derive_key(self._secret, salt, info)

    def _add_stream(self, stream, **entries):
        connection_id = uuid.uuid4().int >> 64
        stream.key = stream.key or self._key(f"DataStream-Salt{connection_id}", "DataStream-Output-Encryption-Key")
        description = {"ct": 2, "spf": stream.frames_per_packet, "streamConnectionID": connection_id, **entries}
        return self.request("SETUP", plist={"streams": [description]}).plist["streams"][0]

    def _serve_events(self, channel):
        with contextlib.suppress(EOFError, ConnectionError):
            while True:
                request = channel.receive()
                stream = {name: int(value) for name, value in request.headers.items() if name == "X-Apple-StreamID"}
                self.events.append(request.plist | stream)
                if self.deaf.is_set() or (self.holding is not None and request.plist.get("type") == self.holding):
                    self.released.wait()
                channel.send(encode_message("RTSP/1.0 200 OK"))
