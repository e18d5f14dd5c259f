"""The first event of a subscription as a busy phone's GUPnP control point meets it: a phone that reads the
answer to its SUBSCRIBE a little late still hears the first event."""

import time

import pytest
from gi.repository import GLib, GObject

from sources.control_point import ControlPoint

# A phone that is busy elsewhere as the answer comes: its main loop does not run for this long.
_STALL = 0.05


@pytest.mark.parametrize("service", ["AVTransport", "RenderingControl"])
def test_a_phone_that_reads_the_answer_to_its_subscribe_late_still_hears_the_first_event(renderer, service):
    control_point = ControlPoint()
    proxy = control_point.device.get_service(f"urn:schemas-upnp-org:service:{service}")
    told = []
    proxy.add_notify("LastChange", GObject.TYPE_STRING, lambda *_: told.append(time.monotonic()))
    sent = []

    def queued(_session, message):
        if message.get_method() == "SUBSCRIBE":
            message.connect("wrote-body", lambda *_: sent.append(time.monotonic()))

    control_point._context.get_session().connect("request-queued", queued)
    proxy.set_subscribed(True)
    context = GLib.MainContext.default()
    deadline = time.monotonic() + 10
    while not sent and time.monotonic() < deadline:
        context.iteration(False) or time.sleep(0.001)
    assert sent, "the SUBSCRIBE never went"
    time.sleep(_STALL)
    while not told and time.monotonic() < sent[0] + 10:
        control_point.handle_events()
    assert told, "no first event"
