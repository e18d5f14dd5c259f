"""libovdbus against the platform stand-in and a scripted action service."""

import itertools
import os
import re
import threading
from pathlib import Path

from gi.repository import Gio, GLib

from rig import DEVICE_MAC, ROOT, Variant, wait_for
from rig import player as p

SPEAKER = 3

# The call, its answer, and the member and signature on the bus (None: no traffic). Setters precede their getters.
PLATFORM_CALLS = [
    (("set_hostname", "Küche"), "1", "SetHostname(ss)"),
    (("get_hostname", 64), "1 Küche", "GetHostname()"),
    (("get_hostname", 1), "1 ", "GetHostname()"),
    (("set_hostname", "NULL"), "0", None),
    (("get_default_hostname", 6), "1 Orvik", "GetDefaultHostname()"),
    (("get_model", 64), "1 ovm-1", "GetModel()"),
    (("get_product_name", 64), "1 Orvik Amplifier", "GetProductName()"),
    (("get_version", 64), "1 /com/vantrell/firmware/info_v1_0_0", "GetCurrentPrimary()"),
    (("get_bluetooth_address", 64), "1 00:1A:2B:3C:4D:5F", "GetAddress()"),
    (("get_serial_number",), "1 1234567", "GetSerialNumber()"),
    (("get_hard_revision",), "1 65535", "GetHardwareRevision()"),
    (("get_model_id",), "1 7", "GetModelID()"),
    (("get_network_mac_address", "en", 64), f"1 {DEVICE_MAC}", None),
    (("get_network_mac_address", "wl", 64), "0 untouched", None),
    (("set_hard_volume", 101), "0", None),
    (("set_hard_volume", 40), "1", "SetVolume(is)"),
    (("increment_volume", 5), "1", "IncreaseVolume(is)"),
    (("decrement_volume", 2), "1", "DecreaseVolume(is)"),
    (("get_hard_volume",), "1 43", "GetVolume()"),
    (("mute",), "1", "Mute(s)"),
    (("unmute",), "1", "Unmute(s)"),
    (("request_standby",), "1", "RequestStandby(s)"),
    (("set_dsp_brightness_correction_level", -26), "0", None),
    (("set_dsp_brightness_correction_level", -25), "1", "SetBrightness(i)"),
    (("get_dsp_brightness_correction_level",), "1 -25", "GetBrightness()"),
    (("set_dsp_bass_correction_level", 51), "0", None),
    (("set_dsp_bass_correction_level", -50), "1", "SetBoost(i)"),
    (("get_dsp_bass_correction_level",), "1 -50", "GetBoost()"),
    (("set_dsp_subwoofer_phase", SPEAKER, 181), "0", None),
    (("set_dsp_subwoofer_phase", SPEAKER, 180), "1", "SetPhase(ii)"),
    (("get_dsp_subwoofer_phase", SPEAKER), "1 180", "GetPhase(i)"),
    (("set_dsp_subwoofer_invert", SPEAKER, 0), "1", "SetPhaseInvert(ib)"),
    (("get_dsp_subwoofer_invert", SPEAKER), "1 0", "GetPhaseInvert(i)"),
    (("set_dsp_subwoofer_level", SPEAKER, -4), "1", "SetBassLevel(ii)"),
    (("get_dsp_subwoofer_level", SPEAKER), "1 -4", "GetBassLevel(i)"),
    (("set_dsp_crossover_frequency", SPEAKER, 80), "1", "SetCrossover(ii)"),
    (("get_dsp_crossover_frequency", SPEAKER), "1 80", "GetCrossover(i)"),
    (("set_dsp_highpass_filter_frequency", SPEAKER, 23), "1", "SetSubsonic(ii)"),
    (("get_dsp_highpass_filter_frequency", SPEAKER), "1 23", "GetSubsonic(i)"),
    (("set_dsp_lowpass_filter_frequency", SPEAKER, 120), "1", "SetLowpass(ii)"),
    (("get_dsp_lowpass_filter_frequency", SPEAKER), "1 120", "GetLowpass(i)"),
    (("get_speaker_properties", 2), "1 A,,old 2", "GetSpeakers()"),
]


def calls_seen_by(monitor):
    """The calls to com.vantrell names in dbus-monitor's output, each as "Member(signature)"."""
    letters = {"string": "s", "int32": "i", "boolean": "b"}
    calls = re.findall(r"^method call .*destination=com\.vantrell.* member=(\w+)\n((?:   .*\n)*)", monitor.log, re.M)
    return [f"{member}({''.join(letters[a.split()[0]] for a in body.splitlines())})" for member, body in calls]


def test_every_platform_function_makes_its_call(rig, platform, shell):
    platform.store("HardwareRevision", "q", 65535)
    platform.store("Speakers", "aa{sv}", [{"serial": Variant("s", "A")}, {}, {"serial": Variant("s", "C")}])
    monitor = rig.start("dbus-monitor", "--system", "type=method_call")
    monitor.wait_for_log("NameLost")

    assert [(call, shell(*call)) for call, _, _ in PLATFORM_CALLS] == [(c, answer) for c, answer, _ in PLATFORM_CALLS]
    monitor.wait_for_log("GetSpeakers")
    assert calls_seen_by(monitor) == [member for _, _, member in PLATFORM_CALLS if member]
    assert platform.calls("SetBoost") == [(0,)]
    assert platform.calls("SetVolume") == [(40, "shell")]


def test_platform_signals_reach_their_callbacks_and_forged_ones_do_not(rig, platform, shell):
    forgeries = [
        (platform.path, platform.interface, "HostnameChanged", Variant("(ss)", ("Forged", "x"))),
        ("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged", Variant("(sss)", (p.NAME, "", ":1.99"))),
    ]
    # The bus filters only broadcasts; a signal with a destination is left to its receiver.
    for destination, forgery in itertools.product((None, "com.vantrell.shell"), forgeries):
        rig.bus.connection.emit_signal(destination, *forgery)
    platform.call("SetHostname", "ss", "Kitchen", "app")
    platform.call("SetBoost", "i", 100)
    platform.call("Mute", "s", "app")
    speakers = [{"type": Variant("s", "subwoofer")}]
    where = {"path": "/com/vantrell/speakerconfig", "interface": "com.vantrell.platform.speakerconfig"}
    platform.emit("ConfigChanged", "saa{sv}", "2.1", speakers, **where)
    shell.events.expect("speakers 2.1 1 subwoofer")
    assert shell.events[:-1] == ["hostname Kitchen app", "correction boost 50", "volume 30 1 app"]


def test_without_the_platform_outputs_are_left_alone(platform, shell):
    platform.program.stop()
    assert (shell("get_model", 64), shell("get_hard_volume")) == ("0 untouched", "0 99")


def test_the_artwork_directory_is_never_a_planted_link(shell, tmp_path):
    directory = Path("/tmp/artwork")
    directory.symlink_to(tmp_path)
    assert shell("get_temporary_artwork_dir", 64) == "0 untouched"
    assert tmp_path.stat().st_uid == os.getuid()
    directory.unlink()
    assert [shell("get_temporary_artwork_dir", 64) for _ in range(2)] == ["1 /tmp/artwork"] * 2
    assert (directory.stat().st_uid, directory.stat().st_gid) == (1000, 1000)


def serve_action(bus):
    """Answers status 5 and, as text, the member and arguments that it got."""

    def on_call(_connection, _sender, _path, _interface, member, parameters, invocation):
        echo = ":".join((member, *parameters.unpack()))
        values = {"u": 5, "s": echo, "a{sv}": {"list": Variant("ai", [1]), "text": Variant("s", echo)}}
        types = [argument.signature for argument in invocation.get_method_info().out_args]
        invocation.return_value(Variant(f"({''.join(types)})", tuple(values[t] for t in types)))

    node = Gio.DBusNodeInfo.new_for_xml((ROOT / "bus/codegen/com.vantrell.action.xml").read_text())
    bus.connection.register_object("/com/vantrell/action", node.interfaces[0], on_call)
    threading.Thread(target=GLib.MainLoop().run, daemon=True).start()
    bus.own("com.vantrell.action")


def test_action_requests_pass_arguments_and_statuses_through(rig, shell):
    assert shell("mount", "a", "b", "c", "d", "NULL", 64) == "2 untouched"
    assert shell("mount", "a", "b", "c", "d", "e", 64) == "1 "
    assert shell("nmb_lookup", "a", 64) == "0 untouched"

    service = rig.new_bus_client()
    serve_action(service)
    wait_for(lambda: shell("unmount_all") == "5")
    for call, answer in [
        (("mount", "a", "b", "c", "d", "e", 64), "5 Mount:a:b:c:d:e"),
        (("unmount", "a"), "5"),
        (("nmb_lookup", "a", 64), "1 NMBLookup:a"),
        (("nmb_reverse_lookup", "a", 64), "1 NMBReverseLookup:a"),
        (("wake_on_lan", "a"), "5"),
        (("ip_to_mac_addr", "a", 64), "5 IpToMacAddr:a"),
        (("smbname_share_list", "a", "b", "c", "d", 64), "5 SMBNameShareList:a:b:c:d"),
        (("smbname_list", 64), "5 SMBNameList"),
        (("smbname_property", "a", "b", 64), "5 SMBNameProperty:a:b"),
        (("smbname_remove", "a"), "5"),
        (("get_setting", "a"), "5 3 GetSetting:a"),
    ]:
        assert shell(*call) == answer
    service.emit("/com/vantrell/action", "com.vantrell.action", "SettingChange", "a{sv}", {"x": Variant("i", 4)})
    shell.events.expect("setting x 1 4")
