"""Throwaway: the sockets each daemon holds with a session going."""
import subprocess
import time

from airplay.clocks import Grandmaster, TimingServer
from airplay.device import Device
from airplay.sender import LegacySender, PairedSender, alac_attributes
from hostile.test_hostile_peers import start_roon, start_spotify_speaker, PROMPT
from hostile import peers
from spotify import tracks as spotify_tracks
from roon.endpoint import Endpoint


def show(pid, what):
    inodes = peers._socket_inodes(pid)
    lines = []
    for name in ("tcp", "tcp6", "udp", "udp6"):
        for row in (line.split() for line in peers._lines(f"/proc/{pid}/net/{name}")):
            if row[9] in inodes:
                lines.append(f"{name} {peers._address(row[1])} -> {peers._address(row[2])} st={row[3]}")
    print(f"=== {what}\n" + "\n".join(sorted(lines)))


def test_raopd_sessions(rig):
    device = Device(rig)
    time.sleep(1)
    show(device.program.pid, "raopd idle")
    legacy = LegacySender(device)
    legacy.start(alac_attributes(352))
    show(device.program.pid, "raopd legacy")
    legacy.request("TEARDOWN")
    paired = PairedSender(device, TimingServer())
    paired.start().add_realtime_stream()
    show(device.program.pid, "raopd paired realtime NTP")
    paired.request("TEARDOWN")
    paired = PairedSender(device, Grandmaster())
    paired.start().add_buffered_stream()
    show(device.program.pid, "raopd paired buffered PTP")


def test_roon_session(rig):
    target = start_roon(rig, None)
    endpoint = target.endpoint
    show(target.program.pid, "roon idle")
    controller = endpoint.controller()
    endpoint.set_up(controller)
    show(target.program.pid, "roon set up")


def test_spotify_playing(rig):
    source = peers.add_peer_address()
    target = start_spotify_speaker(rig, source)
    show(target.program.pid, "spotify idle")
    track = spotify_tracks.counter_flac("x", 10)
    target.speaker.service.play([track])
    target.speaker.puller.pull(44100)
    show(target.program.pid, "spotify playing")
