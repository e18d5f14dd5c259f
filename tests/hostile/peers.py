"""What a hostile host on the LAN does to a daemon, and what is measured of the daemon meanwhile.

Every loop here is bounded in count and in time, so that a daemon without bounds costs the machine a known amount."""

import errno
import ipaddress
import os
import re
import resource
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
from base64 import b64encode
from pathlib import Path

from rig import network
from rig.paths import BUILD

MIB = 1 << 20
# A receive buffer this small makes a peer that does not read stop the device's sending within a few kilobytes.
_DEAF_BUFFER = 4096
_CONNECTING = (0, errno.EINPROGRESS, errno.EAGAIN)

# The address sanitizer holds freed memory back, where the board's allocator gives it up.
FREE_AT_ONCE = {"ASAN_OPTIONS": "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}
_SANITIZED = re.search(r"^ORVIK_SANITIZE:STRING=(.*)$", (BUILD / "CMakeCache.txt").read_text(), re.M)[1]
# What the sanitizers keep beside the memory that the program touches: thread shadow and metadata come to
# almost five times as much again, address shadow to an eighth.
TOUCHED_FACTOR = 6 if "thread" in _SANITIZED else 9 / 8 if "address" in _SANITIZED else 1
# And how much more processor time they take for the same work, at the most.
SLOWDOWN_FACTOR = 10 if "thread" in _SANITIZED else 3 if "address" in _SANITIZED else 1


def _kib(pid, field):
    return int(re.search(rf"{field}:\s+(\d+)", Path(f"/proc/{pid}/status").read_text())[1])


class Growth:
    """How far a program's resident memory has peaked, since this was made, above what it was then; in bytes."""

    def __init__(self, pid):
        self._pid = pid
        Path(f"/proc/{pid}/clear_refs").write_text("5")  # resets the peak
        self._before = _kib(pid, "VmRSS")
        self._peak = 0

    def __call__(self):
        """Once the program has ended, the last peak seen."""
        try:
            self._peak = (_kib(self._pid, "VmHWM") - self._before) << 10
        except (OSError, TypeError):
            pass
        return self._peak

    def now(self):
        return (_kib(self._pid, "VmRSS") - self._before) << 10


def virtual_size(pid):
    """A program's address space that it may use, in bytes: what it has reserved, touched or not. Space mapped
    without access is left out: the allocator holds 64 MiB of that for each thread's arena on a 64-bit host (1 MiB
    on the board) and opens it as the arena grows, so a thread's first allocation would otherwise look like a
    reserve of 64 MiB."""
    total = 0
    for line in Path(f"/proc/{pid}/maps").read_text().splitlines():
        span, permissions = line.split()[:2]
        if permissions != "---p":
            start, end = (int(bound, 16) for bound in span.split("-"))
            total += end - start
    return total


def open_files(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def allow_open_files(count):
    """Lets this process hold `count` descriptors, the crowd's and its own, whatever limit it was started with."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard < count:
        raise RuntimeError(f"a crowd needs {count} open files, and this process may have only {hard}")
    if soft < count:
        resource.setrlimit(resource.RLIMIT_NOFILE, (count, hard))


def add_peer_address(address="10.77.0.3"):
    """A second host on the peers' side of the cable, for a well-behaved peer that is not the hostile one."""
    return network.add_peer_address(address)


def first_answer(attempt, bound, interval=0.5):
    """Seconds until `attempt` first returns true, trying every `interval` seconds, or None past `bound`."""
    start = time.monotonic()
    while (tried := time.monotonic()) - start <= bound:
        if attempt():
            return round(tried - start, 1)
        time.sleep(max(0.0, tried + interval - time.monotonic()))
    return None


def exchange(address, request, source=None, timeout=2.0):
    """The first bytes that a fresh connection gets for `request`; empty when refused, closed or silent."""
    try:
        with socket.create_connection(address, timeout, (source, 0) if source else None) as connection:
            connection.sendall(request)
            return connection.recv(4096)
    except OSError:
        return b""


def deaf(address, source=None):
    """A connection whose owner never reads: the device's replies pile up on its side of the cable."""
    connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, _DEAF_BUFFER)
    if source:
        connection.bind((source, 0))
    connection.settimeout(10)
    connection.connect(address)
    return connection


def send_until_refused(connection, data, count, seconds, stalled=2.0):
    """Sends `data` up to `count` times within `seconds`; stops early when the device closes the link or has read
    nothing for `stalled` seconds. Returns the number sent whole."""
    connection.settimeout(stalled)
    deadline = time.monotonic() + seconds
    for sent in range(count):
        if time.monotonic() > deadline:
            return sent
        try:
            connection.sendall(data)
        except OSError:  # closed, reset, or no longer read
            return sent
    return count


def held_by_device(program, connection):
    """Whether the daemon holds the far end of `connection`. It may not yet, though the connection is up on this
    side: the kernel completes the handshake before the daemon accepts."""
    return connection.getsockname()[:2] in peer_addresses(program.pid)


def ended_by_device(program, connection):
    """Whether the daemon no longer holds the far end of `connection`, once it has held it. A daemon that closes a
    link to a peer that does not read may have its goodbye stuck behind the unread bytes, so it is looked for on
    the daemon's side."""
    try:
        return not held_by_device(program, connection)
    except FileNotFoundError:  # and so did the daemon
        return True


def peer_addresses(pid):
    """The peers' addresses and ports of the TCP connections that the process holds."""
    inodes = _socket_inodes(pid)
    rows = (line.split() for name in ("tcp", "tcp6") for line in _lines(f"/proc/{pid}/net/{name}"))
    return {_address(row[2]) for row in rows if row[9] in inodes}


def peer_ports(pid):
    """The peers' ports of the TCP connections that the process holds."""
    return {port for _, port in peer_addresses(pid)}


def _address(text):
    """An address and port as /proc/net/tcp and tcp6 show them: each 32-bit word of the address in host order."""
    host, port = text.split(":")
    packed = b"".join(bytes.fromhex(host[i : i + 8])[::-1] for i in range(0, len(host), 8))
    ip = ipaddress.ip_address(packed)
    return str(getattr(ip, "ipv4_mapped", None) or ip), int(port, 16)


def _lines(path):
    return Path(path).read_text().splitlines()[1:]


def _socket_inodes(pid):
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            link = os.readlink(f"/proc/{pid}/fd/{fd}")
        except FileNotFoundError:  # closed meanwhile
            continue
        if link.startswith("socket:["):
            inodes.add(link[8:-1])
    return inodes


class Crowd:
    """`count` links from one address, opened at once without waiting for the device to accept them, to the
    daemon that `pid` names. `trickle` sends each one byte a second from `text` until it is closed or the crowd
    disperses."""

    def __init__(self, address, count, pid):
        self.links = []
        for _ in range(count):
            link = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            link.setblocking(False)
            assert link.connect_ex(address) in _CONNECTING
            self.links.append(link)
        self._pid = pid
        self._ports = {link.getsockname()[1] for link in self.links}
        self._stop, self._first_bytes_sent = threading.Event(), threading.Event()
        self._trickler = None
        self._settle()

    def trickle(self, text, seconds):
        self._trickler = threading.Thread(target=self._send_a_byte_a_second, args=(text, seconds), daemon=True)
        self._trickler.start()
        self._first_bytes_sent.wait(10)
        self._settle()

    def held(self):
        """How many of the links the daemon holds. This side cannot tell: a link whose handshake the device's
        kernel dropped, with its accept queue full, stays established here until it sends."""
        return len(self._ports & peer_ports(self._pid))

    def disperse(self):
        self._stop.set()
        if self._trickler:
            self._trickler.join()
        for link in self.links:
            link.close()

    def _settle(self):
        """Until the daemon has taken what it takes of the crowd, a newcomer could slip in ahead of it."""
        counts = []
        first_answer(lambda: counts.append(open_files(self._pid)) or counts[-5:] == counts[-1:] * 5, 10, 0.25)

    def _send_a_byte_a_second(self, text, seconds):
        open_links = list(self.links)
        for second in range(int(seconds)):
            byte = text[second % len(text) : second % len(text) + 1]
            still_open = []
            for link in open_links:
                try:
                    link.send(byte)
                    still_open.append(link)
                except BlockingIOError:  # not connected yet, or the device does not read
                    still_open.append(link)
                except OSError:
                    pass
            open_links = still_open
            self._first_bytes_sent.set()
            if self._stop.wait(1):
                return


def websocket_upgrade(address, buffer=None, source=None, timeout=10, extra_headers="", extra_frames=b""):
    """A TLS link to the device that has sent its WebSocket upgrade request, with `extra_headers` (lines ending
    in CRLF) among its headers and `extra_frames` in the same write, and read nothing yet."""
    raw = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if buffer:
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, buffer)
    if source:
        raw.bind((source, 0))
    raw.settimeout(timeout)
    raw.connect(address)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
    connection = context.wrap_socket(raw)
    key = b64encode(os.urandom(16)).decode()
    connection.sendall(
        f"GET / HTTP/1.1\r\nHost: {address[0]}:{address[1]}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n{extra_headers}\r\n".encode() + extra_frames
    )
    return connection


def websocket(address, buffer=None, source=None, timeout=10):
    """A TLS WebSocket to the device, past its upgrade; with `buffer`, its receive buffer is that small."""
    connection = websocket_upgrade(address, buffer, source, timeout)
    answer = b""
    while b"\r\n\r\n" not in answer:
        chunk = connection.recv(1)  # one byte at a time, so that no frame after the upgrade is taken
        assert chunk, f"the device closed the upgrade: {answer!r}"
        answer += chunk
    assert answer.startswith(b"HTTP/1.1 101"), answer
    return connection


PING = 0x9


TEXT = 0x1


def websocket_frame(opcode, payload=b"", announced=None):
    """A client's frame: final and masked. With `announced`, its header announces that many payload bytes, of
    which only `payload` follows."""
    mask = os.urandom(4)
    masked = bytes(byte ^ mask[i % 4] for i, byte in enumerate(payload))
    length = len(payload) if announced is None else announced
    if length < 126:
        header = struct.pack(">BB", 0x80 | opcode, 0x80 | length)
    elif length < 1 << 16:
        header = struct.pack(">BBH", 0x80 | opcode, 0x80 | 126, length)
    else:
        header = struct.pack(">BBQ", 0x80 | opcode, 0x80 | 127, length)
    return header + mask + masked


def udp_addresses(pid):
    """The local addresses and ports of the UDP sockets that the process holds."""
    inodes = _socket_inodes(pid)
    rows = (line.split() for name in ("udp", "udp6") for line in _lines(f"/proc/{pid}/net/{name}"))
    return {_address(row[1]) for row in rows if row[9] in inodes}


# A flood from a process of its own, so that the test's own peers (a sender's clock, its audio) are not held
# back by it: it sends each payload in turn to each target until the time is up, and prints how many it sent.
_FLOOD = """
import socket, sys, time
source, seconds, targets = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
payloads = [bytes.fromhex(line) for line in sys.stdin.read().split()]
flood = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
flood.bind((source, 0))
flood.setblocking(False)
destinations = [(host, int(port)) for host, port in (target.rsplit(":", 1) for target in targets)]
deadline, sent = time.monotonic() + seconds, 0
while time.monotonic() < deadline:
    for destination in destinations:
        for payload in payloads:
            try:
                flood.sendto(payload, destination)
                sent += 1
            except OSError:  # the interface's queue is full, or an earlier datagram was refused
                pass
print(sent)
"""


class ProcessFlood:
    """Datagrams from `source` to each of `targets` (address, port) at the rate that one process can make them,
    for a flood that several targets share and that must not slow the test's own peers."""

    def __init__(self, source, targets, payloads, seconds):
        self._start(_FLOOD, [source, str(seconds)], targets, payloads)

    def _start(self, script, arguments, targets, payloads):
        arguments = [sys.executable, "-c", script, *arguments, *(f"{host}:{port}" for host, port in targets)]
        self._process = subprocess.Popen(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self._process.stdin.write("\n".join(payload.hex() for payload in payloads))
        self._process.stdin.close()

    def sent(self):
        """Waits for the flood to end."""
        sent = self._process.stdout.read()
        self._process.wait()
        return int(sent or 0)


def cpu_times(pid):
    """The processor time that a program has used so far, in user and in kernel mode."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) / os.sysconf("SC_CLK_TCK"), int(fields[12]) / os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """The processor time that a program has used so far, in user and kernel mode together."""
    return sum(cpu_times(pid))


class DatagramFlood:
    """One host sends `packets` in turn to `destination` from `source` (a multicast group goes out of that
    address's interface) at about `rate` a second, or as fast as it can with `rate` None, for `seconds`; it counts
    what comes back to its socket. It ends by itself."""

    def __init__(self, packets, destination, source, rate, seconds):
        self.sent = self.answers = 0
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._socket.bind((source, 0))
        self._socket.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
        self._socket.setblocking(False)
        self._arguments = packets, destination, rate, seconds
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._send, daemon=True)
        self.started = time.monotonic()
        self._thread.start()

    def wait(self):
        self._thread.join()
        self.seconds = time.monotonic() - self.started
        self._socket.close()

    def stop(self):
        self._stop.set()
        self.wait()

    def _send(self):
        packets, destination, rate, seconds = self._arguments
        batch = 100
        while not self._stop.is_set() and (elapsed := time.monotonic() - self.started) < seconds:
            if rate and self.sent > elapsed * rate:
                time.sleep(0.001)
                continue
            for _ in range(batch):
                try:
                    self._socket.sendto(packets[self.sent % len(packets)], destination)
                    self.sent += 1
                except (BlockingIOError, ConnectionRefusedError):  # the queue is full, or an ICMP came back
                    pass
            self._drain()
        self._drain()

    def _drain(self):
        while True:
            try:
                self._socket.recv(65536)
            except OSError:  # nothing more waits
                return
            self.answers += 1


# Forged source addresses are drawn from the rig's own range, beside the link's /24 where its hosts live, so that
# the device's answers to them stay on the cable, as unanswered look-ups of hosts that are not there.
FORGED_RANGE = "10.77.0.0/16"

# A flood whose every datagram comes from a new random address, sent with a raw socket that writes its own IP
# header; each payload is sent to each target in turn, at about RATE a second (or as fast as it can with 0), until
# the time is up. It prints how many it sent.
_FORGED_FLOOD = """
import ipaddress, random, signal, socket, struct, sys, time
network, avoid, interface = sys.argv[1:4]
rate, seconds, targets = float(sys.argv[4]), float(sys.argv[5]), sys.argv[6:]
payloads = [bytes.fromhex(line) for line in sys.stdin.read().split()]
network, avoid = ipaddress.ip_network(network), ipaddress.ip_network(avoid)
flood = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
flood.setsockopt(socket.IPPROTO_IP, socket.IP_HDRINCL, 1)
flood.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(interface))
flood.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
destinations = [(host, int(port)) for host, port in (target.rsplit(":", 1) for target in targets)]
first, size = int(network.network_address), network.num_addresses

def source():
    if size == 1:  # one address, every datagram from it
        return network.network_address.packed
    while True:
        address = ipaddress.ip_address(first + random.randrange(1, size - 1))
        if address not in avoid and address.packed[3] not in (0, 255):
            return address.packed

def datagram(payload, destination):
    host, port = destination
    udp = struct.pack("!HHHH", random.randrange(1024, 65536), port, 8 + len(payload), 0) + payload
    ttl = 1 if ipaddress.ip_address(host).is_multicast else 64
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, ttl, socket.IPPROTO_UDP, 0, source(),
                         socket.inet_aton(host))
    return header + udp

stopped = []
signal.signal(signal.SIGTERM, lambda *_: stopped.append(True))
started, sent = time.monotonic(), 0
while not stopped and (elapsed := time.monotonic() - started) < seconds:
    if rate and sent > elapsed * rate:
        time.sleep(min(0.01, (sent - elapsed * rate) / rate))
        continue
    destination = destinations[sent % len(destinations)]
    payload = payloads[(sent // len(destinations)) % len(payloads)]
    try:
        flood.sendto(datagram(payload, destination), destination)
    except OSError:  # the interface's queue is full
        pass
    sent += 1
print(sent)
"""


class ForgedFlood(ProcessFlood):
    """Datagrams to each of `targets` (address, port), each from a random address of `forged_from` (its port random
    too) outside the rig's link, or from `forged_from` itself where it is one address, at about `rate` a second (0: as fast as one process can) for `seconds`. It costs
    the sender nothing to forge a source, so a budget shared by all senders is what such a flood spends. A multicast
    target is reached through the peers' side of the cable, and not the rig's own sockets there. It runs in a process of its own and ends by itself."""

    def __init__(self, targets, payloads, rate, seconds, forged_from=FORGED_RANGE):
        link = ipaddress.ip_network(f"{network.PEER_IP}/24", strict=False)
        self._rate, self._started = rate, time.monotonic()
        self._start(_FORGED_FLOOD, [forged_from, str(link), network.PEER_IP, str(rate), str(seconds)], targets, payloads)

    def stop(self):
        """Ends the flood before its time, and says how many it sent; `seconds` is then how long it ran. A flood that
        fell far short of its rate, or never ran, would prove nothing of what it floods."""
        self._process.terminate()
        sent, self.seconds = self.sent(), time.monotonic() - self._started
        assert sent >= self._rate * self.seconds / 2, (
            f"the forged flood sent {sent} in {self.seconds:.1f} s at {self._rate}/s"
        )
        return sent
