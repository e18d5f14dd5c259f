"""zorev-connectd's options and console, and what the speaker controller can change while it runs."""

import re
import signal
import socket
import stat
import time

import pytest
from rig import network
from rig.daemons import DAEMONS
from rig.waiting import wait_for

from zorev.app import PORT, App
from zorev.controller import Link
from zorev.daemon import CONSOLE, console, start_daemon


@pytest.fixture
def platform(rig):
    platform = rig.start_platform()
    rig.start_scripted_player()
    return platform


def test_bad_option_values_end_the_program(rig):
    for options, complaint in {
        "-p 0": "Error : Port number 0 not allowed",
        "-p 65537": "Error : Port number 0 not allowed",
        "-l 7": "Error : Log level outside range",
        "--enable-websocket-log 4": "Error : Websocket log level outside range",
        "--codec-mqa maybe": "Error in command line: ",
        "--help --unknown": "Error in command line: ",
    }.items():
        result = rig.run("zorev-connectd", *options.split(), check=False)
        assert result.returncode == 1 and complaint in result.stderr, options
    assert "--enable-debug-port true|false" in rig.run("zorev-connectd", "-?").stdout


def test_on_the_journals_stream_start_up_failures_are_errors(rig):
    for options, complaint in {"-l 7": "Error : Log level outside range", "--codec-mqa maybe": "Error in command line: "}.items():
        daemon = rig.start("zorev-connectd", *options.split(), journal=True)
        assert daemon.wait() == 1, options
        assert re.search(f"^<3>{re.escape(complaint)}", daemon.log, re.M), daemon.log
        # No platform answers, so both of its names are missing; each line has its prefix once, at its start.
        assert re.search("^<3>Could not get hostname\n<3>Could not get modelname$", daemon.log, re.M), daemon.log
        assert "<3>" not in "".join(line[3:] for line in daemon.log.splitlines()), daemon.log


def test_on_the_journals_stream_each_line_carries_its_priority(rig, platform):
    daemon = DAEMONS["zorev-connectd"].start(rig, "eno0", "--enable-debug-port", "true", journal=True)
    daemon.wait_for_log("STARTED")
    console("log-level")
    daemon.wait_for_log("too few args")
    line = r"^<3>\[[-\d :.]+\] \[quarn\] \[error\] \[debug_console_port\.cpp:\d+\] too few args$"
    assert re.search(line, daemon.log, re.M), daemon.log
    # The WebSocket library's own error lines, in the library's own format.
    with socket.create_connection((network.DEVICE_IP, PORT), timeout=10) as link:
        link.sendall(b"not a TLS handshake\r\n\r\n")
    daemon.wait_for_log("handle_transport_init")
    assert re.search(r"^<3>\[[-\d :.]+\] \[error\] handle_transport_init", daemon.log, re.M), daemon.log


def test_without_a_bus_each_start_up_line_carries_its_priority_once(rig):
    # The daemon's own complaints come between the bus library's lines, and the first two end no line.
    no_bus = {"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/run/no-bus"}
    daemon = rig.start("zorev-connectd", env=no_bus, stop_signal=signal.SIGINT, journal=True)
    daemon.wait_for_log("STARTED DivadArodudu services.")
    assert daemon.stop() == 0
    lines = daemon.log.splitlines()
    assert "<3>Failed to init ovdbus client...Could not get hostname" in lines, daemon.log
    assert "<3>Could not get modelname" in lines and "<6>STOPPED DivadArodudu services." in lines, daemon.log
    misprefixed = [line for line in lines if not re.match(r"<\d>", line) or re.search(r"<\d>", line[3:])]
    assert not misprefixed, daemon.log


def test_options_apply_unless_the_device_overrides_them(rig):
    options = "--enable-debug-port on --codec-mpegh Y --codec-atmos 1 --codec-mqa on --codec-mqa off -m Mine"
    daemon = DAEMONS["zorev-connectd"].start(rig, "eno0", *options.split())
    console("dump mdns config\ndump nobody state\nexit")
    daemon.wait_for_log("Service not found")
    assert "modelName   : Orvik\ncapability  : 5\nport        : 2019\n" in daemon.log
    wait_for(lambda: not CONSOLE.exists(), "the console to end")


def test_the_console_takes_only_a_private_pipe_of_its_own(rig, platform, tmp_path):
    victim = tmp_path / "victim"
    victim.write_text("dump mdns config\n")
    CONSOLE.symlink_to(victim)
    daemon = start_daemon(rig)
    assert daemon.stop() == 0
    assert f"open ({CONSOLE}) failed" in daemon.log and "Dump" not in daemon.log and CONSOLE.is_symlink()

    CONSOLE.unlink()
    start_daemon(rig)
    assert stat.S_IMODE(CONSOLE.stat().st_mode) == 0o600


def test_the_app_link_refuses_old_tls(rig, platform):
    start_daemon(rig)

    def handshake(version):
        command = f"openssl s_client -connect {network.DEVICE_IP}:{PORT} -cipher ALL@SECLEVEL=0 {version}"
        return rig.run_peer(*command.split(), check=False, input="")

    assert "alert protocol version" in handshake("-tls1_1").stderr
    assert handshake("-tls1_2").returncode == 0


def test_renaming_and_restarting_change_the_advertisement(rig, platform):
    rig.start_avahi()
    peer = rig.start_peer_avahi()
    start_daemon(rig)
    controller = Link.as_controller()

    def browse():
        return rig.run_peer("avahi-browse", "-prt", "_divadarodudu._tcp", env=peer).stdout

    def rename(name):
        controller.send("changeFriendlyName", requestId=len(name), friendlyName=name)
        return controller.expect("notifyRequestResult", requestId=len(name))["resultCode"]

    assert rename("x" * 256) == 1096
    assert rename("x" * 255) == 1098  # too long for a TXT entry
    wait_for(lambda: not browse(), "the withdrawal")
    began = time.monotonic()
    assert rename("Kitchen") == 0 and time.monotonic() - began >= 3
    wait_for(lambda: '"fn=Kitchen"' in browse(), "the new name")

    controller.send("stopService")
    controller.expect("notifyServiceStateChanged", serviceState=0)
    wait_for(lambda: not browse(), "the withdrawal")
    controller.send("startService")
    controller.expect("notifyServiceStateChanged", serviceState=1)
    app = App()
    app.start_session()
    controller.expect("requestResources")

    replacement = Link.as_controller()
    replacement.expect("requestResources")
    replacement.send("grantResources", requestId=1)
    app.expect("notifySessionStarted")


@pytest.mark.parametrize("model", ["ovi-4ra", "other"])
def test_an_apps_mute_silences_the_device(rig, model):
    platform, player = rig.start_platform(model=model), rig.start_scripted_player()
    rig.start("zorev-bridged")
    speaker = Link.as_speaker()
    for mute in (True, True, False):
        speaker.send("setVolumeMute", volume={"level": 0.5, "mute": mute})
    wait_for(lambda: platform.calls("Unmute"), "the unmute")
    assert len(platform.calls("Mute")) == 1
    soft = [arguments[0] for member, arguments in player.calls if member == "SetSoftVolume"]
    hard = [arguments[0] for arguments in platform.calls("SetVolume")]
    assert (soft, hard) == (([0, 0, 50], []) if model == "ovi-4ra" else ([], [50, 50, 50]))
