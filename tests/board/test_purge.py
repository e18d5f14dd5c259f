"""Purging the package leaves nothing that it or its units made or changed: the directories that systemd made for the
units, what its tmpfiles made, no link that pointed into it, and no file of another package changed. The image
recorded its file system, and what dpkg found changed in the other packages, just before the package went in."""

import pytest

from board.device import booted, package_units, purge, wait_for_sources

pytestmark = [pytest.mark.board, pytest.mark.deadline(1200)]

# The unit settings whose directories systemd makes below these.
MADE_BY_SYSTEMD = {"StateDirectory": "/var/lib", "CacheDirectory": "/var/cache", "LogsDirectory": "/var/log",
                   "ConfigurationDirectory": "/etc"}
DANGLING = "find / -xdev -xtype l | sort"
BEFORE = "/usr/local/lib/orvik-test/before-installation"
# What differs from the record and is none of the package's doing.
NOT_THE_PACKAGES = {
    # A purge leaves the files of an account's home alone, as Debian's policy asks: AirPlay's preferences and
    # pairings, which its receiver keeps there.
    "/home/ovmc/.raopd": "AirPlay's preferences, in the account's home, which is the board's",
    "/home/ovmc/airplay": "AirPlay's pairings, in the account's home, which is the board's",
    "/usr/local/lib/orvik-test/__pycache__": "the test's DSP simulator, compiled",
    # The record was made before the system first booted.
    "/var/lib/systemd/linger": "systemd's, from the first boot",
    "/var/lib/systemd/rfkill": "systemd's, from the first boot: the Bluetooth stand-in's adapter",
}
VERIFIED_BEFORE = "/usr/local/lib/orvik-test/verified-before-installation"


def made_by_units(board, units):
    properties = ",".join(MADE_BY_SYSTEMD)
    shown = board.text(f"systemctl show --property={properties} {' '.join(units)}")
    return {
        f"{MADE_BY_SYSTEMD[name]}/{directory}"
        for line in shown.splitlines()
        if "=" in line
        for name, directories in [line.split("=", 1)]
        for directory in directories.split()
    }


def made_by_tmpfiles(board):
    listed = board.text("dpkg-query --listfiles $(cat /etc/orvik-test/packages) | grep '/tmpfiles.d/' | xargs cat")
    return {line.split()[1] for line in listed.splitlines() if line.strip() and not line.startswith("#")}


def test_purging_the_package_leaves_nothing_that_it_made(rig, tmp_path):
    board = booted(rig, tmp_path)
    # By then the player has made GStreamer's registry, and the renderer its state.
    wait_for_sources(board)
    made = made_by_units(board, package_units(board)) | made_by_tmpfiles(board)
    listed = board.text(f"ls -d {' '.join(sorted(made))} 2>&1; du -sch {' '.join(sorted(made))}", check=False)
    missing = [path for path in made if board.shell(f"test -e {path} -o -L {path}", check=False)[0] != 0]
    assert not missing, listed
    dangling = board.text(DANGLING).split()

    errors = purge(board)
    left = [path for path in sorted(made) if board.shell(f"test -e {path} -o -L {path}", check=False)[0] == 0]
    now_dangling = sorted(set(board.text(DANGLING).split()) - set(dangling))
    print(f"Made by the package's units and tmpfiles:\n{listed}Left after the purge: {left}; new dangling links: "
          f"{now_dangling}")
    assert left == [] and now_dangling == [], board.text(f"ls -la {' '.join(left + now_dangling)}", check=False)
    assert errors == ""
    compare = f"python3 /usr/local/lib/orvik-test/file_system.py compare {BEFORE} {' '.join(NOT_THE_PACKAGES)}"
    differences = board.text(compare, timeout=1200)
    print(f"Differences from the file system before the installation:\n{differences}")
    assert differences == ""
    verified = board.text("dpkg --verify", check=False, timeout=1200)
    assert verified == board.text(f"cat {VERIFIED_BEFORE}"), board.text(f"cat {VERIFIED_BEFORE}")
