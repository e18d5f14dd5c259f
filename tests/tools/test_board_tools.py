"""The DSP, clock and LED tools over the simulated board."""

import errno
import itertools
import random
import struct

import pytest

from rig import wait_for
from standins.dsp.simulator import BUSY, NO_DATA, READ, WRITE, Fault, answer_ioctl, serve

EVENT = {False: struct.Struct("<16xHHi"), True: struct.Struct("<8xHHi")}  # by whether it is armhf


def answers(*values):
    """A hook that gives these value words in turn, then the last for ever. None is the ordinary answer."""
    values = itertools.chain(values, itertools.repeat(values[-1]))

    def hook(_words):
        if isinstance(value := next(values), Fault):
            raise value
        return None if value is None else [value]

    return hook


def test_each_command_line_sends_its_words_or_nothing(tool, dsp):
    for line, status, sent, text in [
        ("dsptool phase 1 90", 0, [0xC0000045, 0x5A01, 0], "Status: 0x7 (7)\nRet: 0x5a01 23041\n"),
        ("dsptool phase 1", 0, [0x80000045, 1, 0], "txbuff[1]: 1\n"),
        ("dsptool bass 2 300", 0, [0xC0000044, 0x2C02, 0], ""),
        ("dsptool VOL 40", 0, [0xC0000001, 40, 0], ""),
        ("dsptool bright -1", 0, [0xC0000006, 0x3FFFFFFF, 0], ""),
        ("dsptool reboot 1 now", 0, [0xC00000F6, 1, 0], ""),
        ("dsptool tone 1 2 440", 0, [0xC0000015, 0x01B80201, 0], ""),
        ("dsptool reset", 255, [0xC0000016, 0xFFFF, 0], ""),
        ("dsptool reset 3", 3, [0xC0000016, 3, 0], ""),
        ("dsptool vol loud", 22, None, ""),
        ("dsptool reset 1x", 22, None, ""),
        ("dsptool mfg serial 5", 22, None, ""),
        ("dsptool rms 1", 234, None, "Usage: dsptool rms \nHelp for dsptool rms: Current RMS"),
        ("dsptool mac", 234, None, "Usage: dsptool mac NEW_VAL\n"),
        ("dsptool slot", 234, None, "Usage: dsptool slot SPEAKER_INDEX [NEW_VAL]\n"),
        ("dsptool reboot 1", 234, None, ""),
        ("dsptool", 234, None, "\nmute\t\t- The global mute"),
        ("dsptool what", 22, None, "\ncrossover\t- 0 to disable"),
        ("dsptool delay 1 2", 1, None, ""),
        ("dsptool write-flash MFG /absent", errno.ENOENT, None, "/absent: "),
        ("dsptool read-flash mfg x", 22, None, "READ-FLASH can operate either on DFS or MFG flash."),
        ("dspirqwatch RESET 0x80000001", 0, [0xC0000000, 1, 0], ""),
        ("dspirqwatch RESET 010", 0, [0xC0000000, 8, 0], ""),
        ("dspirqwatch RESET x", 255, None, ""),
        ("dspirqwatch WAIT", 0, [0x80000000, 0, 0], "7\nCould not open event0"),
        ("mclkctl hdmi", 0, [0xC0000007, 4, 0], ""),
        ("mclkctl", 0, [0x80000007, 0, 0], "Return: 4\n"),
        ("mclkctl activate i2s", 0, [0xC000000B, 1, 0], ""),
        ("mclkctl activate bogus", 0, [0xC000000B, 0, 0], ""),
        ("mclkctl 23", 1, None, "Invalid rate"),
        ("mclkctl 22 24", 1, None, "Invalid command, must be 'activate'"),
        ("bclkctl 48000", 0, [0xC000000C, 48000, 0], "Return: 48000\n"),
        ("bclkctl fast", 1, None, ""),
    ]:
        dsp.exchanges.clear()
        result = tool(line)
        assert (line, result.returncode, dsp.exchanges) == (line, status, [sent] if sent else [])
        assert text in result.stdout + result.stderr, line


def test_a_device_that_cannot_be_set_up_or_takes_another_value_is_a_failure(tool, request):
    lines = ("dsptool vol", "mclkctl", "bclkctl", "dspirqwatch RESET 1", "remote-ledctl")
    assert [tool(line).returncode for line in lines] == [errno.ENOENT, errno.ENOENT, 1, errno.EBADF, 1]

    dsp = request.getfixturevalue("dsp")
    dsp.hooks[WRITE | 0x0C] = answers(44100)
    assert tool("bclkctl 48000").returncode == 1
    dsp.failing_setting = 2
    assert "Can't set bits per word" in tool("mclkctl").stderr
    assert [tool(line).returncode for line in lines[:4]] == [22, 1, 1, 0]


@pytest.mark.parametrize("armhf", [False, True])
def test_flash_survives_a_round_trip_through_a_busy_module(tool, dsp, tmp_path, armhf):
    image = bytearray(random.Random(1).randbytes(0x10000 - 5))
    image[256:512] = b"\xff" * 256
    (tmp_path / "in").write_bytes(image)
    dsp.hooks[WRITE | 0x30] = answers(None, BUSY, BUSY, None)
    dsp.hooks[READ | 0x31] = answers(BUSY, None)
    dsp.hooks[READ | 0x30] = answers(None, *[NO_DATA] * 12, BUSY, None)

    assert tool(f"dsptool write-flash DFS {tmp_path}/in", armhf).returncode == 0
    written = {words[1] for words in dsp.exchanges[1:]}
    assert dsp.exchanges[0] == [0xC0000031, 15, 0]
    assert set(range(0xF0000, 0x100000, 128)) - written == {0xF0100, 0xF0180}
    assert tool(f"dsptool read-flash DFS {tmp_path}/out", armhf).returncode == 0
    assert (tmp_path / "out").read_bytes() == image + b"\xff" * 5


def test_write_flash_refuses_an_image_larger_than_the_area_before_sending_anything(tool, dsp, tmp_path):
    image = random.Random(2).randbytes(0x10000)
    (tmp_path / "full").write_bytes(image)
    assert tool(f"dsptool write-flash MFG {tmp_path}/full").returncode == 0
    assert tool(f"dsptool read-flash MFG {tmp_path}/out").returncode == 0
    assert (tmp_path / "out").read_bytes() == image

    (tmp_path / "over").write_bytes(image + b"\xff")
    for path in (tmp_path / "over", "/dev/zero"):
        dsp.exchanges.clear()
        result = tool(f"dsptool write-flash DFS {path}")
        assert (result.returncode, dsp.exchanges) == (errno.EFBIG, [])
        assert f"{path}: " in result.stderr and "65536 bytes" in result.stderr


def test_no_write_that_did_not_happen_is_reported_as_success(tool, dsp, tmp_path):
    file = tmp_path / "file"
    file.write_bytes(b"line\n" * 100)
    dead, nothing = Fault(errno.ETIMEDOUT), Fault()
    for line, command, hook, status in [
        ("dsptool vol 1", WRITE | 0x01, answers(nothing), errno.EIO),
        ("dspirqwatch WAIT", READ, answers(dead), errno.ETIMEDOUT),
        (f"dsptool firmware {file} 1f", WRITE | 0x1B, answers(0, dead), errno.ETIMEDOUT),
        (f"dsptool firmware {file} 1f", WRITE | 0x1B, answers(0, 1), 22),
        (f"dsptool module-firmware 0 {file}", WRITE | 0x21, answers(0, dead), errno.ETIMEDOUT),
        (f"dsptool module-firmware 0 {file}", WRITE | 0x21, answers(0), 5),
        ("dsptool mfg SERIAL 5", READ | 0xDF, answers(dead), errno.ETIMEDOUT),
        ("dsptool mfg SERIAL 5", READ | 0xDF, answers(BUSY), 61),
        (f"dsptool read-flash MFG {file}.out", READ | 0x30, answers(None, dead), errno.ETIMEDOUT),
        (f"dsptool read-flash MFG {file}.out", READ | 0x30, answers(BUSY), 61),
        ("dsptool read-flash MFG /dev/full", None, None, errno.ENOSPC),
        (f"dsptool write-flash MFG {file}", WRITE | 0x30, answers(None, dead), errno.ETIMEDOUT),
        (f"dsptool write-flash MFG {file}", WRITE | 0x30, answers(None, BUSY), 5),
    ]:
        dsp.exchanges.clear()
        dsp.hooks = {READ | 0x1A: answers(1), READ | 0x20: answers(1), command: hook}
        result = tool(line)
        assert (line, result.returncode) == (line, status)
        assert "Status:" not in result.stdout
    assert [words[1] for words in dsp.exchanges[1:]] == [0xC0000] + [0xC0080] * 100


def test_dsp_firmware_goes_line_by_line(tool, dsp, tmp_path):
    file = tmp_path / "firmware"
    file.write_bytes(b"ab\n\xe9")
    dsp.hooks = {READ | 0x1A: answers(0, 1), WRITE | 0x1B: answers(0)}
    assert tool(f"dsptool firmware {file} 0x1f").stdout == "Returned 7936\nline 1..\nline 2.\n"
    assert [words for words in dsp.exchanges if words[0] >= WRITE] == [
        [0xC000001A, 0x1F00, 0], [0xC000001B, 97, 98, 10], [0xC000001B, 0xE9],
    ]  # fmt: skip

    dsp.exchanges.clear()
    file.write_bytes(b"ab\n" + b"x" * 1023 + b"\n")
    assert (tool(f"dsptool firmware {file} 1f").returncode, dsp.exchanges) == (22, [])


def test_module_firmware_is_resent_verified_and_applied(tool, dsp, tmp_path):
    (tmp_path / "image").write_bytes(bytes(range(130)))
    dsp.hooks = {
        READ | 0x20: answers(BUSY, 1, BUSY, 5, 1),
        WRITE | 0x21: answers(BUSY, 0),
        WRITE | 0x22: answers(BUSY, 0),
        READ | 0x23: answers(BUSY, 1),
        WRITE | 0x23: answers(BUSY, 0),
    }
    result = tool(f"dsptool module-firmware 2 {tmp_path}/image")
    assert result.returncode == 0
    assert result.stdout == (
        "Ret: 2 2\nRet: -16\nRet: 1\nWriting 128@0 of 130R.E\nWriting 2@128 of 130\nVerifyVerify..\n"
        "Firmware loaded successfully. Applying firmware now...\n"
    )
    assert [0xC0000021, 2, 128, 129] in dsp.exchanges
    assert dsp.exchanges[-2:] == [[0xC0000023, 0, 0]] * 2


def test_a_speakers_record_is_printed_and_written(tool, dsp):
    dsp.registers = {0x10: 2, 0x11: 17, 0x70: 0x5B, 0x80: 11, 0x18: 0x2612, 0x1B: 0x010203, 0x19: 99}
    dsp.hooks[READ | 0x17] = lambda _: [0x001A, 0xAB3C4D5E]
    assert tool("dsptool info 3").stdout == (
        "WARNING: Only 2 speakers are paired. Requested index 3 out of bounds.\nInfo for speaker: 3\n"
        "\tStatus : 0x11\n\tSlot   : 0\n\tQuality: 0\n\tManuf. : Vantrell (0x5b)\n\tModel  : OVM 1 (0xb)\n"
        "\tType   : 0x0\n\tMacaddr: 00:1a:ab:3c:4d:5e\n\tDate   : 2612\n\tSW ver : 1.2.3\n\tMod ver: 0.0.0\n"
        "\tSerial : 99\n"
    )

    dsp.exchanges.clear()
    dsp.hooks = {WRITE | 0xD0: answers(0), READ | 0xDF: answers(*[BUSY] * 11, 0)}
    assert tool("dsptool mfg SERIAL 5").returncode == 0
    assert dsp.exchanges == [[0xC00000D0, 5, 0], *[[0x800000DF, 5, 0]] * 11, [0xC00000D0, 5, 0], [0x800000DF, 5, 0]]


def test_uart_text_comes_in_pieces(tool, dsp):
    dsp.hooks = {READ | 0xF1: answers(1030), READ | 0xF2: lambda words: b"x" * len(words)}
    assert tool("dsptool uart").stdout == "x" * 1030
    assert [len(words) for words in dsp.exchanges] == [3, 1024, 10]


@pytest.mark.parametrize("armhf", [False, True])
def test_input_events_have_the_machines_size(tool, dsp, armhf):
    event = EVENT[armhf]
    scripts = iter([[(1, 173, 1), (1, 172, 0)], [(1, 173, 1), (1, 173, 0)]])

    def key_held_down(connection):
        assert len(connection.recv(1024)) == 4 + 96
        answer_ioctl(connection, 96, output=(1 << 173).to_bytes(96, "little"))
        for fields in next(scripts):
            connection.send(event.pack(*fields))

    serve("input/event0", key_held_down)
    assert (tool("dspirqwatch WAIT", armhf).returncode, dsp.exchanges) == (1, [])
    assert tool("dspirqwatch WAIT", armhf).stdout == "7\n"

    leds = []
    serve(
        "input/keyremote", lambda connection: leds.append([*map(event.unpack, iter(lambda: connection.recv(99), b""))])
    )
    assert tool("remote-ledctl --sub 0 -p 0 -p 1 -p 2 -a on", armhf).returncode == 0
    assert wait_for(lambda: leds) == [[(17, 0, 1), (17, 1, 0)]]
    assert tool("remote-ledctl -x", armhf).stdout.startswith("Keyremote LED\n")
