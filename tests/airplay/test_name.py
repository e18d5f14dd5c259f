"""The names under which the zones are advertised, as a browser on the peers' side finds them."""

from airplay.browser import Browser
from airplay.device import Device
from airplay.sender import PairedSender
from rig.waiting import wait_for

AIRPLAY, RAOP = "_airplay._tcp", "_raop._tcp"
DEVICE_IDS = ("001A2B3C4D5E", "001A2B3C4D5F")


def advertised(browser, name, zones=2):
    """Waits until each zone is advertised under the device's name, and under no other."""
    names = [f"{name} - {zone}" for zone in range(zones)]
    browser.wait_for_names(AIRPLAY, names)
    browser.wait_for_names(RAOP, [f"{device_id}@{zone}" for device_id, zone in zip(DEVICE_IDS, names)])


def test_the_zones_take_the_devices_new_name_and_keep_it(rig):
    rig.start_avahi()
    browser = Browser(rig)
    device = Device(rig, "-z", "2")
    advertised(browser, device.preferences()["name"])

    device.platform.call("SetHostname", "ss", "Lounge", "app")
    advertised(browser, "Lounge")
    assert [device.preferences()[zone]["name"] for zone in (0, 1)] == ["Lounge - 0", "Lounge - 1"]

    device.restart("-z", "2")
    device.program.wait_for_log("Registered Bonjour 001A2B3C4D5F@Lounge - 1")
    advertised(browser, "Lounge")

    # A sender's name for its zone holds until the device is renamed again.
    PairedSender(device).configure(Device_Name="Den")
    browser.wait_for_names(AIRPLAY, ["Den", "Lounge - 1"])
    device.platform.call("SetHostname", "ss", "Attic", "app")
    advertised(browser, "Attic")


def test_a_rename_while_the_zones_are_made_is_theirs_once_they_start(rig):
    """The platform may rename the device as soon as raopd is on its bus, before raopd has made its zones."""
    rig.start_avahi()
    browser = Browser(rig)
    device = Device(rig, "-z", "2")
    assert device.program.stop() == 0

    device.program = rig.start("raopd", "-z", "2")
    wait_for(lambda: "ovdbus_init: Model:" in device.program.log, "raopd on the bus", interval=0.0005)
    device.platform.call("SetHostname", "ss", "Lounge", "app")
    advertised(browser, "Lounge")
    assert [device.preferences()[zone]["name"] for zone in (0, 1)] == ["Lounge - 0", "Lounge - 1"]


def test_a_rename_while_raopd_is_stopped_is_taken_at_its_next_start(rig):
    """Only a rename by the platform moves the names; a sender's name for its zone survives a restart without one."""
    rig.start_avahi()
    browser = Browser(rig)
    device = Device(rig, "-z", "2")
    first = device.preferences()["name"]
    advertised(browser, first)

    assert device.program.stop() == 0
    device.platform.call("SetHostname", "ss", "Lounge", "app")
    device.start("-z", "2")
    advertised(browser, "Lounge")
    assert device.preferences()["name"] == "Lounge"

    PairedSender(device).configure(Device_Name="Den")
    browser.wait_for_names(AIRPLAY, ["Den", "Lounge - 1"])
    device.restart("-z", "2")
    device.program.wait_for_log("Registered Bonjour 001A2B3C4D5F@Lounge - 1")
    browser.wait_for_names(AIRPLAY, ["Den", "Lounge - 1"])
    assert device.preferences()[0]["name"] == "Den"

    assert device.program.stop() == 0
    device.platform.call("SetHostname", "ss", "Attic", "app")
    device.start("-z", "2")
    advertised(browser, "Attic")
