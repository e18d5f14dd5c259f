"""upnp-rendererd's answers to the searches of control points that start together, sent by GSSDP's own client."""

import collections
import socket
import time

import gi
import pytest

gi.require_version("GSSDP", "1.6")
from gi.repository import GLib, GSSDP

from rig import network
from rig.daemons import DAEMONS

RENDERER = "urn:schemas-upnp-org:device:MediaRenderer:1"
SERVICES = [
    f"urn:schemas-upnp-org:service:{name}:1" for name in ("AVTransport", "ConnectionManager", "RenderingControl")
]
# What an app searches for as it starts.
TARGETS = ["ssdp:all", "upnp:rootdevice", RENDERER, *SERVICES]
_ANSWER = 1  # GSSDP's kind of message for an answer to a search
# An answer within the longest wait asked, and a second more for a busy machine.
_LISTEN = 4
# Apps search again when they come back to the front, or the phone wakes.
_AGAIN_AFTER = 30
# One answer to each search for each resource that it finds.
_ANSWERS_TO_EACH = 6 + len(TARGETS) - 1
# GSSDP's own announcements of the renderer as it starts are over within this.
_OWN_ANNOUNCEMENTS = 3


@pytest.fixture
def renderer(rig):
    rig.start_platform()
    rig.start_scripted_player()
    program = DAEMONS["upnp-rendererd"].start(rig, "eno0")
    program.wait_for_log("Rend: Adding ethernet interface: eno0")
    return program


class App:
    """A control point that starts on `address`: GSSDP's own client, with a resource browser for each of TARGETS,
    which search from the client's one socket, each as many times as GSSDP repeats a search, asking for `mx`. It
    notes the target of each answer that comes from the device."""

    def __init__(self, address, mx):
        self.mx = mx
        self._client = GSSDP.Client(host_ip=address)
        self._client.init(None)
        self._client.connect("message-received", self._heard)
        self._browsers = [GSSDP.ResourceBrowser(client=self._client, target=target, mx=mx) for target in TARGETS]
        self.answers = []
        self.found = False  # by an answer or an announcement
        self._browsers[0].connect("resource-available", lambda *_: setattr(self, "found", True))

    def _heard(self, _client, sender, _port, kind, headers):
        if sender == network.DEVICE_IP and kind == _ANSWER:
            self.answers.append(headers.get_one("ST"))

    def start(self):
        self.answers.clear()
        self.found = False
        for browser in self._browsers:
            browser.set_active(True)

    def stop(self):
        for browser in self._browsers:
            browser.set_active(False)

    def unanswered(self):
        """The targets that no answer has come for. A search for everything is answered once for each of the
        device's resources: by its UDN, which nothing else is answered with, and once more for the root device."""
        heard = collections.Counter("uuid:" if target.startswith("uuid:") else target for target in self.answers)
        needed = {target: (target, 1) for target in TARGETS}
        needed.update({"ssdp:all": ("uuid:", 1), "upnp:rootdevice": ("upnp:rootdevice", 1 + (heard["uuid:"] > 0))})
        return [target for target, (answer, count) in needed.items() if heard[answer] < count]


def handle_events(seconds):
    context, deadline = GLib.MainContext.default(), time.monotonic() + seconds
    while time.monotonic() < deadline:
        context.iteration(False) or time.sleep(0.01)


def start_together(apps):
    """Each app's unanswered targets, how many answers it heard, and whether it found the renderer."""
    for app in apps:
        app.start()
    handle_events(_LISTEN)
    for app in apps:
        app.stop()
    return [(app.unanswered(), len(app.answers), app.found) for app in apps]


def test_ten_phones_starting_together_are_each_answered_for_every_target_both_times(renderer):
    """GSSDP sends each search three times, half a second apart: the repeats are answered by the answers to the
    first, one for each resource, the third too where it comes as a wait of 1 s ends; and no search is refused."""
    phones = [App(network.add_peer_address(f"10.77.0.{30 + number}"), 1 + number % 3) for number in range(10)]
    started = time.monotonic()
    first = start_together(phones)
    handle_events(started + _AGAIN_AFTER - time.monotonic())
    again = start_together(phones)
    for burst in first, again:
        assert [unanswered for unanswered, _, _ in burst] == [[]] * len(phones), burst
        assert [answers for _, answers, _ in burst] == [_ANSWERS_TO_EACH] * len(phones), burst
    assert [line for line in renderer.log.splitlines() if "not answered" in line] == []


def test_twenty_apps_behind_one_address_find_the_renderer_though_few_are_answered(renderer):
    """One address is answered 8 searches at once, the first app's and a part of the second's; while the others'
    searches are refused, the renderer announces what they search for instead."""
    handle_events(_OWN_ANNOUNCEMENTS)
    address = network.add_peer_address("10.77.0.30")
    apps = [App(address, 1 + number % 3) for number in range(20)]
    burst = start_together(apps)
    print("answers to each app:", [answers for _, answers, _ in burst])
    assert [found for _, _, found in burst] == [True] * len(apps)


def test_a_search_of_a_few_kib_is_answered(renderer):
    """A search longer than any that a control point sends, its target after a few KiB of other headers, is read
    whole and answered."""
    address = network.add_peer_address("10.77.0.30")
    padding = "".join(f"X-PAD-{number}: {'a' * 90}\r\n" for number in range(60))
    search = (
        f"M-SEARCH * HTTP/1.1\r\nHOST: {network.DEVICE_IP}:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n{padding}"
        f"ST: {RENDERER}\r\n\r\n"
    ).encode()
    assert len(search) > 5000
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as phone:
        phone.bind((address, 0))
        phone.settimeout(2)
        phone.sendto(search, (network.DEVICE_IP, 1900))
        answer = phone.recv(65536)
    assert answer.startswith(b"HTTP/1.1 200 OK") and f"ST: {RENDERER}".encode() in answer
