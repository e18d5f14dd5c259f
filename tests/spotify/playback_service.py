"""The service behind the stand-in access point: pushes state machines, answers updates, and hands out files."""

import importlib.util
import itertools
import struct
import subprocess
from pathlib import Path

from rig.waiting import EventLog, wait_for

from .access_point import CHANNEL_DATA, CHANNEL_ERROR, DEVICES, STREAM_REQUEST

PING, NEW_MACHINE, PAUSE_OR_RESUME, SEEK, TRANSITION = 4, 5, 7, 8, 9  # why a state update is sent
_PASSING_CHANNEL_ERROR = 1


def _compile_messages():
    subprocess.run(["protoc", "-I", Path(__file__).parent, "--python_out=/tmp", "remote_control.proto"], check=True)
    source = importlib.util.spec_from_file_location("remote_control", "/tmp/remote_control_pb2.py")
    module = importlib.util.module_from_spec(source)
    source.loader.exec_module(module)
    return module


class PlaybackService:
    """A track is resolved to its entry in `urls`, or else to the CDN. Each entry of `channel_cuts` fails one data
    channel after that many bytes. What the device sends is noted in the event logs."""

    def __init__(self, access_point, cdn):
        self._access_point, self._cdn = access_point, cdn
        self._messages = _compile_messages()
        self._tracks = {}  # by file id
        self._numbers = itertools.count(1)
        self._reference = self._messages.StateRef()  # the device's, as far as it is known here
        self._answer_updates = True

        self.machine = None
        self.urls = {}
        self.channel_cuts = []
        self.updates, self.conflicts, self.reports, self.registrations = (EventLog() for _ in range(4))
        self.events = []  # names
        self.resolved = []  # names of tracks
        self.stream_requests = []  # first words
        self._downloaded = []  # the bodies of download events

        access_point.on_request = self._on_request
        access_point.on_packet[STREAM_REQUEST] = self._on_stream_request

    def load(self, tracks):
        """Makes a new machine in which the tracks follow each other."""
        self.machine = self._messages.StateMachine(machine_id=f"machine{next(self._numbers)}")
        for index, track in enumerate(tracks):
            self._cdn.add(track)
            self._tracks[track.file_id] = track
            number = next(self._numbers)
            file = {"file_id": track.file_id, "format": track.format, "bitrate": 320_000, "quality_class": 5}
            self.machine.tracks.add(
                uri=f"spotify:track:{number:022}", name=track.name, duration_ms=track.duration_ms, files=[file]
            )
            after, before = {"index": index + 1 if index + 1 < len(tracks) else -1}, {"index": index - 1}
            transitions = {"next": after, "skip_next": after, "advance": after, "prev": before, "skip_prev": before}
            self.machine.states.add(state_id=f"{number:032x}", track_index=index, transitions=transitions)

    def push(self, command, **fields):
        fields = {"previous": self._reference, "machine": self.machine} | fields
        self._access_point.push(command, self._messages.ReplaceStateCommand(**fields).SerializeToString())

    def play(self, tracks, position_ms=-1, paused=False):
        self.load(tracks)
        self.command(index=0, seek_to=position_ms, paused=paused)

    def command(self, index=None, seek_to=-1, paused=False):
        """Replaces the state, by default with itself. The next command need not wait for the device."""
        index = self._index_of(self._reference) if index is None else index
        previous = self._reference
        state_id = self.machine.states[index].state_id
        self._reference = self._messages.StateRef(machine_id=self.machine.machine_id, state_id=state_id, paused=paused)
        self.push("replace_state", previous=previous, first_state={"index": index, "paused": paused}, seek_to=seek_to)

    def forget_state(self):
        """For a device that has lost the output or been restarted."""
        self._reference = self._messages.StateRef()

    def stop(self):
        self.push("replace_state")

    def ping(self, answer=True):
        self._answer_updates = answer
        self._access_point.push("ping")

    def drop_connection(self):
        self._access_point.connection.close()

    def expect_update(self, reason):
        return self.updates.expect(lambda update: update.reason == reason)

    def wait_for_download(self, track):
        wait_for(lambda: any(track.file_id in event for event in self._downloaded), f"the download of {track.name}")

    def _index_of(self, reference):
        ids = [state.state_id for state in self.machine.states] if self.machine else []
        return ids.index(reference.state_id) if reference.state_id in ids else None

    def _on_request(self, request):
        messages, name = self._messages, request.uri.rpartition("/")[2]
        if "/resolve/" in request.uri:
            return self._resolve(request)
        if name == "state":
            return self._answer_update(request, messages.StateRequest.FromString(request.body))
        self._access_point.answer_plainly(request)
        if name == "state_conflict":
            self.conflicts.append(messages.StateConflictRequest.FromString(request.body))
        elif name == "tsv":
            self.reports.append(messages.TrackReport.FromString(request.body))
        elif name == "log_event":
            envelope = messages.EventEnvelope.FromString(request.body)
            self.events.append(envelope.name)
            if envelope.name == "ClientDownload":
                self._downloaded.append(envelope.event)
        elif DEVICES in (request.uri, request.uri.rpartition("/")[0]) and request.method != "DELETE":
            self.registrations.append((request.method, messages.DevicesRequest.FromString(request.body)))

    def _answer_update(self, request, update):
        answer = self._messages.StateResponse()
        if (index := self._index_of(update.state)) is not None:
            self._reference = update.state
            selected = {"index": index, "paused": update.state.paused}
            answer = self._messages.StateResponse(machine=self.machine, selected=selected, previous=update.state)
        if self._answer_updates:
            request.reply(answer.SerializeToString())
        self.updates.append(update)

    def _resolve(self, request):
        track = self._tracks[bytes.fromhex(request.uri.split("/")[5])]
        self.resolved.append(track.name)
        urls = self.urls.get(track.name, [self._cdn.url(track.name)])
        request.reply(self._messages.ResolveReply(result=0, urls=urls).SerializeToString())

    def _on_stream_request(self, payload):
        channel, file_id = payload[:2], payload[18:38]
        first_word, end_word = struct.unpack(">II", payload[38:])
        self.stream_requests.append(first_word)
        file = self._tracks[file_id].data
        file += b"\xff" * (-len(file) % 4)
        cut = self.channel_cuts.pop(0) if self.channel_cuts else None
        data = file[4 * first_word : 4 * end_word][:cut]

        send = self._access_point.connection.send
        send(CHANNEL_DATA, channel + struct.pack(">HBIH", 5, 3, len(file) // 4, 0))
        for offset in range(0, len(data), 8000):
            send(CHANNEL_DATA, channel + data[offset : offset + 8000])
        if cut is None:
            send(CHANNEL_DATA, channel)
        else:
            send(CHANNEL_ERROR, channel + struct.pack(">H", _PASSING_CHANNEL_ERROR))
