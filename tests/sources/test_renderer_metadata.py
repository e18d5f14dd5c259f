"""A track's DIDL-Lite metadata through upnp-rendererd: what the player shows, and what control points read back."""

import html
import xml.etree.ElementTree as ElementTree

import pytest

from rig import audio
from rig.waiting import wait_for
from sources.control_point import ControlPoint, TrackServer
from sources.test_renderer_controls import subscribe

RATE = 44100
AV_TRANSPORT = "urn:schemas-upnp-org:service:AVTransport"
TITLE = "Fish & Chips <live> \"B-side\" 'take 2'"
DC = "{http://purl.org/dc/elements/1.1/}"
DIDL_LITE = f"""<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/"
  xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">
  <item id="1" parentID="0" restricted="1"><dc:title>{html.escape(TITLE, quote=False)}</dc:title>
  <upnp:class>object.item.audioItem</upnp:class></item></DIDL-Lite>"""


def title_of(didl_lite):
    """The item's title, from text that must be well-formed XML."""
    return ElementTree.fromstring(didl_lite).find(f".//{DC}title").text


def metadata_told(last_change):
    """Each URI's metadata in a LastChange, by the state variable's name."""
    event = ElementTree.fromstring(last_change)
    return {element.tag.split("}")[-1]: element.get("val") for element in event.iter()
            if element.tag.endswith("MetaData") and element.get("val")}  # fmt: skip


# rygel decodes the metadata of the URI to play once more, for control points that escape it twice, and keeps
# the next URI's as it comes.
@pytest.mark.parametrize(
    "sent, next_is_markup",
    [(DIDL_LITE, True), (html.escape(DIDL_LITE, quote=False), False)],
    ids=["markup", "escaped-again-by-the-control-point"],
)
def test_a_title_with_markup_characters_reaches_the_player_and_the_subscribers_whole(
    tmp_path, card, player, renderer, sent, next_is_markup
):
    control_point = ControlPoint()
    transport = control_point.device.get_service(AV_TRANSPORT)
    told = {}
    subscribe(control_point, transport, "LastChange", lambda last_change: told.update(metadata_told(last_change)))
    server = TrackServer(audio.write_wav(tmp_path / "track.wav", audio.counter(10 * RATE)))
    control_point.play(server.uri, sent)
    player.wait_for_item(TrackName=TITLE)
    control_point.call("SetNextAVTransportURI", NextURI=server.uri, NextURIMetaData=sent)
    variables = {"AVTransportURIMetaData", "CurrentTrackMetaData"}
    if next_is_markup:
        variables.add("NextAVTransportURIMetaData")

    def all_told():
        control_point.handle_events()
        return variables <= told.keys()

    wait_for(all_told, "the metadata in LastChange")
    assert {variable: title_of(told[variable]) for variable in variables} == dict.fromkeys(variables, TITLE)
    media = control_point.call("GetMediaInfo", ["CurrentURIMetaData", "NextURIMetaData"])
    assert [title_of(text) for text in media[: 1 + next_is_markup]] == [TITLE] * (1 + next_is_markup)
    assert title_of(control_point.call("GetPositionInfo", ["TrackMetaData"])[0]) == TITLE
