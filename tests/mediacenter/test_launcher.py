"""mediacenterd over the stand-in core."""

import signal

import pytest


def launch(rig, passes=".", fails=""):
    env = {"ORVIK_STANDIN_CORE_PASSES": passes, "ORVIK_STANDIN_CORE_FAILS": fails}
    return rig.run("mediacenterd", env=env, check=False)


def test_the_core_is_called_in_order(rig):
    result = launch(rig)
    assert result.returncode == 3
    assert result.stdout.split("\n") == [
        "core: Context",
        "core: Log 2 Starting mediacenterd...",
        "Media Center stand-in",
        "Starting mediacenterd",
        "",
        "core: AdvancedSettings::Initialize 1 1",
        "core: Create",
        "core: Initialize",
        "core: ButtonMap::Load 0",
        "core: AddMsgTarget PlaylistPlayer",
        "core: AddMsgTarget Application",
        "core: AddMsgTarget InfoManager",
        "core: SetStandAlone 1",
        "core: Strings::Load mediacenter://language/ <locale.language 1>",
        "core: Process",
        "core: Frame 1 0",
        "core: Sleep 50",
        "core: Destroy",
        "",
        "",
        "Exiting mediacenterd...",
        "core: Log 2 Exiting mediacenterd...",
        "core: ~Context",
        "",
    ]


@pytest.mark.parametrize(
    "passes, fails, status, text, count",
    [
        (".", "Create", 255, "ERROR: Unable to create application. Exiting\n", 1),
        (".", "Initialize", 255, "ERROR: Unable to Initialize. Exiting\n", 1),
        (".", "ButtonMap", 3, "ERROR: Unable to load buttonstuff\n", 1),
        (".", "Strings", 3, "Could not load strings", 1),
        (".", "Settings", 3, "AdvancedSettings::Initialize", 2),
        ("tf" * 5 + "." + "t" * 10, "", 3, "Log 4 exception in Application::Process()", 20),
        ("t" * 11 + ".", "", -signal.SIGKILL, "Log 4 Application::Process(), too many exceptions", 1),
        ("c", "", -signal.SIGKILL, "Exit with signal 11\nSize of backtrace ", 1),
        ("p", "", -signal.SIGKILL, "Raising SIGKILL\n", 1),
    ],
)
def test_failures_of_the_core(rig, passes, fails, status, text, count):
    result = launch(rig, passes, fails)
    assert (result.returncode, (result.stdout + result.stderr).count(text)) == (status, count)


def test_on_the_journals_stream_a_crash_is_critical_line_by_line(rig):
    env = {"ORVIK_STANDIN_CORE_PASSES": "c", "ORVIK_STANDIN_CORE_FAILS": ""}
    launcher = rig.start("mediacenterd", env=env, journal=True)
    assert launcher.wait() == -signal.SIGKILL
    lines = launcher.log.splitlines()
    crash = lines[lines.index("<2>Exit with signal 11") :]
    assert crash[1].startswith("<2>Size of backtrace ") and crash[-1] == "<2>Raising SIGKILL", crash
    assert [line for line in crash if not line.startswith("<2>")] == []


def test_on_the_journals_stream_the_start_up_failures_are_errors(rig):
    env = {"ORVIK_STANDIN_CORE_PASSES": ".", "ORVIK_STANDIN_CORE_FAILS": "ButtonMap,Strings"}
    launcher = rig.start("mediacenterd", env=env, journal=True)
    assert launcher.wait() == 3
    lines = launcher.log.splitlines()
    assert {"<3>ERROR: Unable to load buttonstuff", "<3>Could not load strings"} <= set(lines), lines
