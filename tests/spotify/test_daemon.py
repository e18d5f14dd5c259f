"""The command line, and the volume between the bus and the service."""

import hashlib
import re
from pathlib import Path

import pytest

from rig import network
from rig.waiting import wait_for
from spotify import app
from spotify.daemon import CLIENT_ID, start_daemon
from spotify.wire import decode

pytestmark = pytest.mark.usefixtures("player")


def test_a_bad_start_ends_with_its_reason_and_status(rig):
    Path("/tmp/empty.pem").touch()
    Path("/tmp/junk.pem").write_text("junk")
    client = ("-c", CLIENT_ID)
    for options, status, text in [
        (("-h",), 1, "usage: spotify-connectd"),
        ((), 255, "Must provide a valid client_id"),
        ((*client, "-w", "0", "-u", "ann"), 255, "Must give either login or allow web login"),
        ((*client, "-X", "/tmp/absent.pem"), 1, "Can't read CA certificates from /tmp/absent.pem"),
        ((*client, "-X", "/tmp/empty.pem"), 1, "Cert file is empty"),
        ((*client, "-X", "/tmp/junk.pem"), 1, "Failed to parse CA certificates from /tmp/junk.pem, error 5"),
        ((*client, "-t", "15"), 5, "Invalid device_type: 15"),
        (("-c", "xyz"), 5, "client_id must not contain the character 0x78"),
    ]:
        result = rig.run("spotify-connectd", *options, check=False)
        assert (result.returncode, text in result.stdout + result.stderr) == (status, True), options


def test_on_the_journals_stream_a_missing_option_is_an_error_before_the_usage(rig):
    daemon = rig.start("spotify-connectd", journal=True)
    assert daemon.wait() == 255
    assert re.search("^<3>Must provide a valid client_id\nusage: spotify-connectd ", daemon.log, re.M), daemon.log


def test_a_mute_daemon_without_an_id_takes_its_interfaces_address(rig):
    daemon = rig.start("spotify-connectd", "-c", CLIENT_ID, "-m", "-s")
    daemon.wait_for_log("Initialized (muted)!")
    daemon.wait_for_log("POSITION: 0.00 / 0.00 (0.00%)")
    assert app.get_info()["deviceID"] == hashlib.sha1(network.DEVICE_MAC.encode()).hexdigest()


def test_a_named_log_category_is_the_only_one_heard(rig, access_point):
    start_daemon(rig, access_point, "-L", "0x5:zc", "-l", "/tmp/connect.log")
    app.get_info()

    def lines_after_start():
        return Path("/tmp/connect.log").read_text().partition("Initialized!\n")[2]

    wait_for(lambda: "request successful" in lines_after_start(), "the web server's log")
    assert set(re.findall(r"^[FEWIDT] (\w+) ", lines_after_start(), re.MULTILINE)) == {"zc"}


def test_the_service_ends_up_with_the_newest_volume(rig, platform, access_point):
    daemon = start_daemon(rig, access_point, "-u", "ann", "-p", "secret", "-L", "4:api")
    access_point.wait_until_logged_in()

    def volumes():
        return [decode(request.body)[1] for request in access_point.all("request") if request.uri.endswith("/volume")]

    def change(percentage, mute, caller, reported=None):
        platform.emit("VolumeChanged", "ibs", percentage, mute, caller)
        if reported is not None:
            wait_for(lambda: volumes()[-1:] == [reported], f"volume {reported}")

    for percentage in range(60, 70):
        change(percentage, False, "remote")
    change(70, False, "remote", reported=70 * 655)

    change(13, False, "spotifyconnect")
    change(70, True, "remote", reported=0)
    change(20, False, "remote", reported=70 * 655)  # an unmute restores the volume of the mute
    # The log too, because a volume that is soon replaced is never sent anyway.
    told = [int(volume) for volume in re.findall(r"SpPlaybackUpdateVolume\((\d+)\)", daemon.log)]
    assert told[-3:] == [70 * 655, 0, 70 * 655] and 13 * 655 not in told + volumes()
