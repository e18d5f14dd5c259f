"""The installed device: the image boots under QEMU, its units come up under systemd as the package sets them,
the bus holds each daemon to its account, and it plays."""

import html
import http.client
import re

import pytest

from board.device import (
    NETWORK_UNITS,
    NOBODY,
    RATE,
    SERVICE_ACCOUNT,
    SOURCES,
    STATE,
    assert_heard,
    assert_up,
    booted,
    call,
    package_units,
    play_counter,
    put_counter,
    recording,
    registered,
    start_recording,
    wait_for_sources,
    wait_for_state,
)
from board.doors import DOORS, known, open_doors
from board.machine import HOST_ADDRESS, TIMEOUT, Board
from hostile.test_hostile_peers import ROWS
from rig import audio
from rig import player as p
from rig.waiting import wait_for
from sources.control_point import TrackServer

pytestmark = [pytest.mark.board, pytest.mark.deadline(1200)]

# What only building needs, which a board does not hold: a compiler, or a package of headers.
COMPILERS = "cc c++ gcc g++ cpp clang clang++ tcc"
BUILD_ONLY = re.compile(r"-dev$|^(gcc|g\+\+|cpp|clang|tcc)(-\d+)?$|^build-essential$")


def test_it_comes_up(rig, tmp_path):
    board = Board(rig, tmp_path)
    board.power_on()
    state = board.wait_until_running()
    seconds = board.seconds_since_power_on()
    assert_up(board, package_units(board) + board.text("cat /etc/orvik-test/units").split())
    assert state == "running", board.text("systemctl --failed; journalctl -b -p warning | tail -80")
    print(f"From power-on to {state!r}: {seconds:.0f} s")

    # GStreamer scans its plug-ins once at the first boot, in the player, which starts first; the renderer finds
    # the registry made. A scan of its own would have run in a child of some 10 s of CPU, beside the first music.
    wait_for_sources(board)
    renderer = board.text("cut -d' ' -f16,17 /proc/$(systemctl show -P MainPID upnp-rendererd)/stat").split()
    children = sum(map(int, renderer)) / 100
    assert children < 1, f"the renderer's children that ended ran {children:.1f} s: it scanned GStreamer's plug-ins again"

    assert_every_door_is_known(board)

    installed = board.text("dpkg-query --show --showformat='${Package}\\n'").split()
    assert "orvik" in installed and [name for name in installed if BUILD_ONLY.search(name)] == []
    assert board.text(f"command -v {COMPILERS} || true") == ""


def assert_every_door_is_known(board):
    """Each socket that the network reaches on the idle board is a known door, and a row of the hostile-peer
    table knocks on each door."""
    rows = {f"{row.daemon}: {row.name}" for row in ROWS}
    assert [row for door in DOORS for row in door.rows if row not in rows] == []
    # The renderer opens its HTTP server only once GUPnP has found the interface.
    board.wait_for(f"ss -Htlnp src {GUEST_ADDRESS} | grep -q '\"upnp-rendererd\"'", "the renderer's HTTP server")
    sockets = open_doors(board, package_units(board))
    print("Doors:", *sorted(f"{s.unit} {s.protocol} {s.address}:{s.port}" for s in sockets), sep="\n  ")
    unknown = sorted(f"{s.unit} {s.protocol} {s.address}:{s.port}" for s in sockets if known(s) is None)
    assert unknown == [], f"doors that no row of tests/hostile knocks on: {unknown}"


def test_each_daemon_owns_its_names_as_its_units_account_and_no_other_account_reaches_the_player(rig, tmp_path):
    board = booted(rig, tmp_path)
    wait_for_sources(board)
    owners = {}
    for line in board.text("busctl --system list --acquired --no-legend --no-pager").splitlines():
        name, pid, _process, user, _connection, unit, *_ = line.split()
        if name.startswith("com.vantrell.") and pid != "-":
            owners[name] = (unit, user)
    accounts = {}
    for name, (unit, user) in owners.items():
        if unit not in accounts:
            account = board.text(f"systemctl show --property=User --value {unit}").strip() or "root"
            accounts[unit] = board.text(f"id -u {account}").strip()
        assert board.text(f"id -u {user}").strip() == accounts[unit], f"{name} is owned by {user}, {unit} runs as {account}"
    assert owners["com.vantrell.player"][0] == "ovkplayerd.service"
    assert owners["com.vantrell.action"][0] == "ovkactiond.service"
    assert {owners[f"com.vantrell.{source}"][0] for source in SOURCES} == NETWORK_UNITS

    assert call(board, SERVICE_ACCOUNT, *STATE) == "(uint32 0,)\n"
    refused = call(board, NOBODY, *STATE, check=False)
    assert "AccessDenied" in refused
    own = ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.RequestName", "com.vantrell.x", 0)
    assert "AccessDenied" in call(board, NOBODY, *own, check=False)


MUTE = 0xC000000E  # a write of the DSP's mute register


def dsp_exchanges(board):
    """What the DSP stand-in was sent, one list of words an exchange."""
    lines = board.text("cat /run/dsp-exchanges").splitlines()
    return [[int(word, 16) for word in line.split()] for line in lines]


def test_a_flac_file_played_as_the_media_center_plays_it_is_heard_sample_for_sample_with_the_dsp_unmuted_for_it_only(
    rig, tmp_path
):
    board = booted(rig, tmp_path)
    frames = put_counter(board, tmp_path, 6)
    wait_for_sources(board)
    start_recording(board)
    play_counter(board)
    wait_for_state(board, p.IDLE)
    heard = recording(board)
    assert_heard(board, frames, heard, board.text("journalctl -b -o short-precise -u ovkplayerd -u dsp-standin | tail -60"))

    muted = f"{MUTE:08x} 00000001 00000000"
    board.wait_for(f"tail -1 /run/dsp-exchanges | grep -qx '{muted}'", "the DSP's mute after playback")
    journal = board.text("journalctl -b -u ovkplayerd -u dsp-standin")
    # The mix that plays a file is muted while it starts, unless it is playing by the first look at it.
    assert dsp_exchanges(board) in ([[MUTE, 0, 0], [MUTE, 1, 0]], [[MUTE, 1, 0], [MUTE, 0, 0], [MUTE, 1, 0]]), journal
    assert "plugin_mute_orvik_dsp" not in journal and "SetMuteState" not in journal, journal


def test_a_killed_player_is_restarted_its_sources_register_again_and_the_next_session_is_heard(rig, tmp_path):
    board = booted(rig, tmp_path)
    frames = put_counter(board, tmp_path, 8)
    wait_for_sources(board)
    sources = registered(board)
    play_counter(board)

    board.shell("systemctl kill --signal=SIGKILL ovkplayerd.service")
    restarted = "systemctl is-active -q ovkplayerd.service && [ $(systemctl show -P NRestarts ovkplayerd.service) = 1 ]"
    board.wait_for(restarted, "systemd to restart the player")
    wait_for(lambda: sources <= registered(board), "the sources to register again", TIMEOUT)

    start_recording(board)
    play_counter(board)
    wait_for_state(board, p.IDLE)
    heard = recording(board)
    assert_heard(board, frames, heard, board.text("journalctl -b -u ovkplayerd -u platform-standin | tail -60"))
    assert board.text("systemctl list-units --failed --no-legend --plain").strip() == ""


GUEST_ADDRESS = "10.0.2.15"  # what user networking's DHCP gives the board
TRACKS = 8080  # the guest reaches the host's track server at HOST_ADDRESS on this port
AV_TRANSPORT = "urn:schemas-upnp-org:service:AVTransport"


class Renderer:
    """The board's UPnP renderer, called from this machine through a forward to the port that it chose. Its
    HTTP server takes only requests whose Host is the board's own address."""

    def __init__(self, board, host_port):
        self.board = board
        # It listens on each address of its interface, and this machine reaches only the one of user networking.
        listening = f"ss -Htlnp src {GUEST_ADDRESS} | grep '\"upnp-rendererd\"'"
        board.wait_for(listening, "the renderer's HTTP server")
        self.port = int(re.search(rf"{GUEST_ADDRESS}:(\d+)\s", board.text(listening)).group(1))
        self.host_port = host_port
        board.forward(host_port, self.port)
        # The description that rygel wrote for the renderer, which it serves on a path of GUPnP's own.
        self.description = board.text("cat $(find /var/lib/upnp-rendererd/Rygel -name '*.xml')")
        service = re.search(rf"<serviceType>({AV_TRANSPORT}:\d)</serviceType>.*?<controlURL>([^<]+)<", self.description, re.S)
        self.service, self.control = service.groups()

    def _request(self, method, path, body=None, headers=()):
        """A renderer that has only just started may reset the first connections: they are tried again."""

        def answer():
            connection = http.client.HTTPConnection("127.0.0.1", self.host_port, timeout=TIMEOUT)
            connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            for name, value in (("Host", f"{GUEST_ADDRESS}:{self.port}"), *headers):
                connection.putheader(name, value)
            try:
                connection.endheaders(body)
                response = connection.getresponse()
                return response.status, response.read()
            except ConnectionError:
                return None
            finally:
                connection.close()

        status, answer = wait_for(answer, f"an answer to {method} {path}")
        assert status == 200, f"{method} {path}: {status} {answer!r}"
        return answer

    def icon(self):
        """The icon that control points show, from the address in the description."""
        return self._request("GET", re.search(r"<icon>.*?<url>([^<]+)</url>", self.description, re.S)[1])

    def call(self, action, **arguments):
        arguments = {"InstanceID": "0", **arguments}
        values = "".join(f"<{name}>{html.escape(value)}</{name}>" for name, value in arguments.items())
        body = (
            '<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            f'<u:{action} xmlns:u="{self.service}">{values}</u:{action}></s:Body></s:Envelope>'
        ).encode()
        headers = (("Content-Type", 'text/xml; charset="utf-8"'), ("SOAPAction", f'"{self.service}#{action}"'))
        self._request("POST", self.control, body, (*headers, ("Content-Length", str(len(body)))))

    def play(self, uri):
        self.call("SetAVTransportURI", CurrentURI=uri, CurrentURIMetaData="")
        self.call("Play", Speed="1")


def test_a_killed_source_is_restarted_registers_again_and_its_next_session_is_heard(rig, tmp_path):
    board = booted(rig, tmp_path, guest_forwards=[(TRACKS, TRACKS)])
    frames = audio.counter(8 * RATE)
    server = TrackServer(audio.write_wav(tmp_path / "counter.wav", frames, RATE), address=("127.0.0.1", TRACKS),
                         reached_at=f"{HOST_ADDRESS}:{TRACKS}")
    wait_for_sources(board)
    renderer = Renderer(board, 18000)
    # systemd-tmpfiles links it in root's /opt/orvik/data, which it refuses to do inside a folder of the account's.
    assert renderer.icon() == board.get("/usr/share/orvik/dlna/icon-flat-120x120.png")
    renderer.play(server.uri)
    wait_for_state(board, p.PLAYING)

    board.shell("systemctl kill --signal=SIGKILL upnp-rendererd.service")
    restarted = "systemctl is-active -q upnp-rendererd.service && [ $(systemctl show -P NRestarts upnp-rendererd.service) = 1 ]"
    board.wait_for(restarted, "systemd to restart the renderer")
    # The player may still list the killed process's registration: the new process's own log tells.
    board.wait_for(
        "journalctl -b _PID=$(systemctl show -P MainPID upnp-rendererd) | grep -q 'OnNameAcquired: com.vantrell.dlnarend'",
        "the renderer to register again",
    )
    wait_for_state(board, p.IDLE)

    start_recording(board)
    Renderer(board, 18001).play(server.uri)
    wait_for_state(board, p.PLAYING)
    wait_for_state(board, p.IDLE)
    heard = recording(board)
    why = board.text("journalctl -b -u upnp-rendererd -u ovkplayerd | tail -60")
    assert_heard(board, frames, heard, why)
    assert "dconf" not in board.text("journalctl -b -u upnp-rendererd")
    assert board.text("systemctl list-units --failed --no-legend --plain").strip() == ""

