"""The files and URLs of the command line, as items for the player's queue."""

from dataclasses import dataclass
from pathlib import Path

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstPbutils", "1.0")
from gi.repository import GLib, Gst, GstPbutils

from .. import player

# The mixer starts a stream only once it holds 650 ms of it, and needs a poll or two more to preload the next.
_SHORTEST_GAPLESS = 2 * Gst.SECOND


def is_url(argument):
    return argument.startswith(("http://", "https://"))


@dataclass
class Item:
    location: str
    rate: int
    channels: int
    duration: int
    gapless: bool = False

    def queue(self, component):
        kind = player.HTTP if is_url(self.location) else player.LOCAL_FILE
        return component.queue(kind, self.location, format={"gapless-enabled": self.gapless})


def _examine(discoverer, location):
    try:
        found = discoverer.discover_uri(location if is_url(location) else Path(location).as_uri())
        (stream, *_) = found.get_audio_streams()
    except GLib.Error as error:
        raise ValueError(f"cannot play {location}: {error.message}") from None
    except ValueError:
        raise ValueError(f"cannot play {location}: it cannot be reached or holds no audio") from None
    return Item(location, stream.get_sample_rate(), stream.get_channels(), found.get_duration())


def make_playlist(locations):
    """Items are gapless only in a run that the mixer plays to its end: it cuts an item whose successor it could not
    preload. Raises ValueError for one that cannot be played."""
    Gst.init(None)
    discoverer = GstPbutils.Discoverer.new(60 * Gst.SECOND)
    items = [_examine(discoverer, location) for location in locations]

    def mixes_with_last(item):
        return _SHORTEST_GAPLESS <= item.duration and (item.rate, item.channels) == (items[-1].rate, items[-1].channels)

    run = next((count for count, item in enumerate(reversed(items)) if not mixes_with_last(item)), len(items))
    for item in items[-run:] if run > 1 else ():
        item.gapless = True
    return items
