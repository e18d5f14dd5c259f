"""ovkactiond with Samba at the other end of the cable."""

import ast
import json
import re
from pathlib import Path

import pytest

from rig import PEER_IP, PEER_IP6, PEER_MAC, network, wait_for

NAME, PATH = "com.vantrell.action", "/com/vantrell/action"
PASSWORD = "s3cret,-word"

SAMBA = """\
[global]
netbios name = MEDIA
server min protocol = SMB2
map to guest = never
load printers = no
disable spoolss = yes
passdb backend = smbpasswd:{0}/passwords
private dir = {0}
lock directory = {0}
state directory = {0}
cache directory = {0}
pid directory = {0}
ncalrpc dir = {0}/rpc
[music]
path = {0}
comment = {1}
[adm$]
path = {0}
"""


class Action:
    def __init__(self, rig):
        self.rig = rig
        wait_for(lambda: not rig.bus.has_name(NAME))
        self.program = rig.start("ovkactiond", "--ethernet", "eno0", "--log-level", "verbose")
        self.program.wait_for_log("Instantiated")

    def __call__(self, method, *texts):
        """Through gdbus; the answer as a tuple."""
        where = ("--system", "--dest", NAME, "--object-path", PATH, "--timeout", 100)
        arguments = [json.dumps(text) for text in texts]
        answer = self.rig.run("gdbus", "call", *where, "--method", f"{NAME}.{method}", *arguments, timeout=100).stdout
        return ast.literal_eval(re.sub(r"uint32 |@a\{sv\} |[<>]", "", answer))


@pytest.fixture
def action(rig):
    return Action(rig)


def start_samba(rig, directory, comment):
    """Samba as MEDIA, whose share "music" has the comment."""
    Path("/run/samba").mkdir()
    configuration = directory / "smb.conf"
    configuration.write_text(SAMBA.format(directory, comment))
    rig.run_peer("smbpasswd", "-c", configuration, "-s", "-a", "root", input=f"{PASSWORD}\n" * 2)
    for daemon in ("nmbd", "smbd"):
        rig.start_peer(daemon, "--foreground", "--no-process-group", "--debug-stdout", "-s", configuration)
    wait_for(lambda: network.is_listening(445) and "MEDIA<00>" in rig.run("nmblookup", "MEDIA", check=False).stdout)


@pytest.fixture
def samba(rig, tmp_path):
    start_samba(rig, tmp_path, "With | in its comment")


def test_a_host_is_found_listed_and_remembered(rig, samba, action):
    assert action("NMBLookup", "MEDIA") == (PEER_IP,)
    wait_for(lambda: action("NMBReverseLookup", PEER_IP) == ("MEDIA",), "the reverse look-up")
    for address in (PEER_IP, PEER_IP6):
        assert wait_for(lambda: action("IpToMacAddr", address)[1], address).lower() == PEER_MAC

    assert action("SMBNameShareList", "MEDIA", "root", "wrong", "Disk") == (6, "")
    assert action("SMBNameShareList", "10.77.0.99", "root", PASSWORD, "Disk") == (1, "")
    assert action("SMBNameShareList", "MEDIA", "root", PASSWORD, "Disk") == (0, "music")
    assert "Command: smbclient" in action.program.log and "s3cret" not in action.program.log
    assert not list(Path("/tmp").glob("ovkaction-*"))

    assert action.program.stop() == 0
    restarted = Action(rig)
    assert restarted("SMBNameList") == (0, "MEDIA")
    assert restarted("SMBNameProperty", "MEDIA", "protocol") == (0, "2.1")
    assert [restarted("SMBNameRemove", "MEDIA") for _ in range(2)] == [(0,), (1,)]


# What smbclient says of a refusal, which a share's comment may say as well.
@pytest.mark.parametrize(
    "comment",
    ["NT_STATUS_ACCESS_DENIED", "NT_STATUS_LOGON_FAILURE", "protocol negotiation failed: NT_STATUS_CONNECTION_RESET"],
)
def test_a_comment_that_reads_as_a_refusal_is_only_a_comment(rig, tmp_path, action, comment):
    start_samba(rig, tmp_path, comment)
    assert action("SMBNameShareList", "MEDIA", "root", PASSWORD, "Disk") == (0, "music")
    assert action("SMBNameShareList", "MEDIA", "root", "wrong", "Disk") == (6, "")


def test_a_wake_up_frame_leaves_by_the_ethernet_device(rig, action, tmp_path):
    capture = rig.start_peer(
        "tcpdump", "-Z", "root", "-i", "eno0", "-c", 1, "-w", tmp_path / "frame", "ether proto 0x0842"
    )
    capture.wait_for_log("listening on")
    assert action("WakeOnLan", PEER_MAC) == (0,)
    assert capture.wait() == 0
    assert b"\xff" * 6 + bytes.fromhex(PEER_MAC.replace(":", "")) * 16 in (tmp_path / "frame").read_bytes()


def test_a_setting_is_signalled_once(rig, action):
    def announce(value):
        params = {"sender": "mediacenter", "data": {"id": "audio.gain", "value": value}}
        payload = json.dumps({"jsonrpc": "2.0", "method": "System.SettingChanged", "params": params})
        action("Announcement", "mediacenter", "SettingChanged", payload)

    changes = rig.bus.signals(NAME, "SettingChange")
    assert action("GetSetting", "audio.gain") == (1, {})
    for value in (3, 3, "last"):
        announce(value)
    changes.expect(lambda change: change.args == ({"audio.gain": "last"},))
    assert [change.args for change in changes[:-1]] == [({"audio.gain": 3},)]
    assert action("GetSetting", "audio.gain") == (0, {"audio.gain": "last"})


def test_a_mount_that_fails_leaves_no_directory_and_no_password(action):
    Path("/opt/action/mnt").mkdir()
    status, mountpoint = action("Mount", "//no-such-host/music", "cifs", "root", PASSWORD, "password=s3cret")
    assert status != 0 and mountpoint == ""
    assert not list(Path("/opt/action/mnt").iterdir())
    assert "Mounting: " in action.program.log and "s3cret" not in action.program.log
    assert (action("Unmount", "/opt/action/mnt/1"), action("UnmountAll")) == ((5,), (0,))


def test_a_second_daemon_and_a_bad_option_end_at_once(rig, action):
    assert "NameLost" in rig.run("ovkactiond").stderr
    refused = rig.run("ovkactiond", "--ethernet", check=False)
    assert refused.returncode == 1 and refused.stderr.endswith("Missing ethernet device\nInvalid options\n")
