"""The board under QEMU: Debian's armmp kernel, the image on a virtio disk, a loopback sound card, and user
networking that reaches nothing but this machine's loopback, through the forwards that a scenario asks for."""

import base64
import math
import os
import re
import socket
import subprocess
import time
from pathlib import Path

from rig import ROOT
from rig.paths import RUNTIME

MAC = "00:1a:2b:3c:4d:5e"
# Where the guest reaches the host's own loopback servers (a guestfwd); nothing else is behind the network.
HOST_ADDRESS = "10.0.2.100"
# Every wait on the emulated machine is long: it runs its ARM CPUs in software, beside other tests.
BOOT_TIMEOUT = 600
TIMEOUT = 180
# What a board scenario says when the emulated machine lost the music that it checks, not the device: the output
# waited longer for a CPU than its buffers last, as the host or the guest's other tasks held them, on CPUs many
# times slower than the board's. Such a run proves nothing of the device, and the scenario runs again on a new
# board (tests/conftest.py).
LOST_TO_THE_EMULATOR = "the emulated machine lost this music, not the device"
# Between two probes of the board. Each runs programs on its emulated CPUs, such as a gdbus call, which takes
# a tenth of a second or more of one of them: probed without a pause, the player's state kept most of a CPU busy
# during the very play that a scenario records.
POLL = 0.5


def image():
    """The folder with disk.raw, vmlinuz and initramfs; ./check names it, or it is made (and cached) here."""
    if folder := os.environ.get("ORVIK_BOARD_IMAGE"):
        return Path(folder)
    packages = []
    if (ROOT / "scripts/make-package").exists():
        packages = subprocess.run([ROOT / "scripts/make-package"], check=True, capture_output=True, text=True)
        packages = packages.stdout.split()[:1]
    made = subprocess.run([ROOT / "scripts/make-image", *packages], check=True, stdout=subprocess.PIPE, text=True)
    return Path(made.stdout.strip())


class Board:
    """One emulated board with a disk of its own, which outlives its power cuts. `forwards` maps the host's
    loopback ports to the guest's; `guest_forwards` maps ports of HOST_ADDRESS to the host's loopback;
    `kernel_arguments` are added to the kernel's command line, where systemd reads such as systemd.mask=."""

    def __init__(self, rig, directory, forwards=(), guest_forwards=(), kernel_arguments=()):
        self.rig, self.directory = rig, Path(directory)
        self._image = image()
        # What the board writes goes to a layer of its own, which outlives its power cuts; the image stays as made.
        self.disk = self.directory / "disk.qcow2"
        base = (self._image / "disk.raw").resolve()
        subprocess.run(["qemu-img", "create", "-q", "-f", "qcow2", "-F", "raw", "-b", base, self.disk], check=True)
        self._forwards, self._guest_forwards = forwards, guest_forwards
        self._kernel_arguments = " ".join(("console=ttyAMA0", "panic=-1", "norandmaps", *kernel_arguments))
        self.program = None
        self._boots = 0
        # The recorder's (board.device), for what it tells of a recording.
        self.flushes_at_recording, self.waits_at_recording = 0, {}

    def power_on(self):
        """Starts the machine and waits until its console answers; returns the seconds since power-on."""
        self._boots += 1
        self._console_path = RUNTIME / f"board-console-{self._boots}"
        self._monitor_path = RUNTIME / f"board-monitor-{self._boots}"
        network = ["user", "id=net", "restrict=on"]
        network += [f"hostfwd=tcp:127.0.0.1:{host}-:{guest}" for host, guest in self._forwards]
        # A command for each connection: a guestfwd to a socket would connect once, at start, and only once.
        network += [
            f"guestfwd=tcp:{HOST_ADDRESS}:{guest}-cmd:socat - TCP:127.0.0.1:{host}" for guest, host in self._guest_forwards
        ]
        self.powered_on = time.monotonic()
        self.program = self.rig.start_peer(
            "qemu-system-arm", "-M", "virt", "-accel", "tcg,thread=multi", "-smp", 2, "-m", 1024,
            "-display", "none", "-monitor", f"unix:{self._monitor_path},server=on,wait=off", "-serial", "stdio", "-no-reboot",
            "-kernel", self._image / "vmlinuz", "-initrd", self._image / "initramfs",
            "-append", self._kernel_arguments,
            "-drive", f"if=none,file={self.disk},format=qcow2,id=root", "-device", "virtio-blk-device,drive=root",
            "-netdev", ",".join(network), "-device", f"virtio-net-device,netdev=net,mac={MAC}",
            "-device", "virtio-rng-device",
            "-chardev", f"socket,id=test,path={self._console_path},server=on,wait=off",
            "-device", "virtio-serial-device", "-device", "virtserialport,chardev=test,name=orvik.test",
            name=f"board-{self._boots}",
        )  # fmt: skip
        self.program.wait_until(self._console_path.exists, "the test console's socket")
        self._console = socket.socket(socket.AF_UNIX)
        self._console.connect(str(self._console_path))
        self._buffer = b""
        self._commands = 0
        self._wait_for_shell()
        return time.monotonic() - self.powered_on

    def forward(self, host, guest):
        """Forwards another TCP port of the host's loopback to the guest, while it runs: for a port that the guest
        chose itself."""
        reply = self.monitor(f"hostfwd_add net tcp:127.0.0.1:{host}-:{guest}").split("hostfwd_add", 1)[-1]
        if "rror" in reply or "could not" in reply.lower():
            raise RuntimeError(f"QEMU did not forward port {host} to {guest}: {reply}")

    def monitor(self, command):
        """A command of QEMU's monitor; returns what the monitor said, the echo of the command included."""
        with socket.socket(socket.AF_UNIX) as monitor:
            monitor.settimeout(TIMEOUT)
            monitor.connect(str(self._monitor_path))
            monitor.sendall(f"{command}\n".encode())
            said = b""
            while said.count(b"(qemu)") < 2:
                received = monitor.recv(1 << 12)
                if not received:
                    break
                said += received
        return said.decode(errors="replace")

    def translation_flushes(self):
        """How often QEMU has emptied its cache of translated code, which it does when the cache is full. It
        then stops the CPUs and translates again all that runs, which stalls the guest for a tenth of a second."""
        return int(re.search(r"TB flush count\s+(\d+)", self.monitor("info jit")).group(1))

    def _wait_for_shell(self):
        """The shell reads the port only once it has started: until one answers, each probe is a new one. Each
        marker that the host waits for is put together by the shell, so that no command stands for its answer."""
        deadline = time.monotonic() + BOOT_TIMEOUT
        probe = 0
        while time.monotonic() < deadline:
            probe += 1
            self._console.sendall(f"echo shell-up-{self._boots}'-'{probe}\n".encode())
            try:
                self._read_until(f"shell-up-{self._boots}-".encode(), time.monotonic() + 5)
                return
            except TimeoutError:
                if not self.program.running:
                    raise RuntimeError(f"the board stopped before its test console came up:\n{self.program.log}")
        raise TimeoutError(f"the board's test console did not answer within {BOOT_TIMEOUT} s")

    def _read_until(self, marker, deadline):
        while marker not in self._buffer:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError(f"waited for {marker!r} on the board's console")
            self._console.settimeout(min(remaining, 1))
            try:
                received = self._console.recv(1 << 16)
            except socket.timeout:
                continue
            if not received:
                raise RuntimeError(f"the board's console closed:\n{self.program.log}")
            self._buffer += received
        before, _, self._buffer = self._buffer.partition(marker)
        return before

    def shell(self, command, check=True, timeout=TIMEOUT):
        """Runs a shell command as root on the board; returns its status and its output as bytes, which the
        board sends in base64, so that the console carries any byte, and with their count, so that an output
        that did not arrive whole is never taken for what the board said."""
        self._commands += 1
        marker = f"@@{self._boots}-{self._commands}"
        # What came before the answer's start is no part of it: the probes that the host sent before the shell
        # opened the port waited there, and were all answered once it had, after the one that the host read.
        line = (
            f"echo {marker}'@@begin'; ( {command} ) >/run/test-output 2>&1; status=$?; "
            f"base64 -w 0 /run/test-output; echo; echo {marker}'@@end' $status $(wc -c </run/test-output)\n"
        )
        self._console.sendall(line.encode())
        self._read_until(f"{marker}@@begin\n".encode(), time.monotonic() + timeout)
        reply = self._read_until(f"{marker}@@end".encode(), time.monotonic() + timeout)
        status_line = self._read_until(b"\n", time.monotonic() + timeout)
        status, sent = map(int, status_line.split())
        output = base64.b64decode(reply.strip())
        if len(output) != sent:
            raise RuntimeError(f"{command!r} on the board wrote {sent} bytes, of which {len(output)} came through")
        if check and status != 0:
            raise RuntimeError(f"{command!r} on the board ended with status {status}: {output.decode(errors='replace')}")
        return status, output

    def text(self, command, **options):
        """The output of a command that must succeed, as text."""
        return self.shell(command, **options)[1].decode()

    def put(self, path, data, mode="0644"):
        """Writes a file on the board, in pieces that the console takes in one line each."""
        self.shell(f": >{path}.part")
        encoded = base64.b64encode(data).decode()
        for start in range(0, len(encoded), 48000):
            self.shell(f"echo {encoded[start:start + 48000]} | base64 -d >>{path}.part")
        self.shell(f"chmod {mode} {path}.part && mv {path}.part {path}")

    def get(self, path):
        return self.shell(f"cat {path}")[1]

    def wait_until_running(self):
        """Waits for the end of the boot; returns the system's state ("running" or "degraded")."""
        return self.text("systemctl is-system-running --wait", check=False, timeout=BOOT_TIMEOUT).strip()

    def seconds_since_power_on(self):
        return time.monotonic() - self.powered_on

    def wait_for(self, command, what, timeout=TIMEOUT):
        """Waits until a command on the board succeeds. The board probes itself, so that each probe costs it only
        the command and a pause, not an answer to send (the shell reads its clock without a program of its own)."""
        seconds = math.ceil(timeout)
        loop = (
            f"read up _ </proc/uptime; end=$((${{up%.*}} + {seconds})); until ( {command} ) >/dev/null 2>&1; do"
            f" read up _ </proc/uptime; [ ${{up%.*}} -lt $end ] || exit 124; sleep {POLL}; done"
        )
        # The host waits longer than the board, which may be slow to say that it gave up.
        if self.shell(loop, check=False, timeout=max(seconds, 0) + TIMEOUT)[0] != 0:
            raise TimeoutError(f"waited {seconds} s for {what}")

    def power_off(self):
        self.shell("systemctl poweroff", check=False)
        assert self.program.wait(BOOT_TIMEOUT) == 0

    def power_cut(self):
        """Ends the emulator at once, as a cut of the power would."""
        self._console.close()
        self.program.kill()
