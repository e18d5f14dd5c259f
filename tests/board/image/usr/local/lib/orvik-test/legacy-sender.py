"""A sender of the older AirPlay kind on the board's own loopback, for the scenarios: the emulated machine's
network carries no UDP from this machine, and a legacy session needs it both ways (the receiver asks its sender
for the time, and for packets that it missed). It announces 16-bit PCM, answers the receiver's timing requests,
plays the counter signal in real time with a sync packet about once a second, resends what it is asked for, and
tears the session down once the last packet is due. Python's standard library only.

    legacy-sender.py SECONDS [PORT [LEAD_IN]]

LEAD_IN holds back the first packet and the first sync by that many seconds after RECORD.

Prints one line at the end: the packets sent, those resent, and the timing requests answered."""

import re
import select
import socket
import struct
import sys
import threading
import time

RATE, FRAMES_PER_PACKET = 44100, 352
COUNTER_BASE = 30_000  # as the rig's counter signal: each frame tells its own number, and none is silent
# The sync packet says when a packet is due, this far ahead of its sending; the receiver adds its own latency.
LEAD_NS = 1_000_000_000
SYNC_EVERY = 125  # packets, about a second
SECONDS_FROM_1900 = 2208988800
HOST = "127.0.0.1"
# The second byte of each control packet: its type, with the marker bit set.
TIMING_REQUEST, TIMING_REPLY, SYNC, RESEND_REQUEST, RESENT = 0xD2, 0xD3, 0xD4, 0xD5, 0xD6


def now_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW)


def ntp_form(time_ns):
    return ((time_ns + SECONDS_FROM_1900 * 10**9) << 32) // 10**9


# Packets are numbered from 0; on the wire both counters wrap soon after the start.
def sequence(number):
    return (number - 6) % (1 << 16)


def rtp_time(number):
    return (number * FRAMES_PER_PACKET - 5000) % (1 << 32)


def payload(number):
    first = number * FRAMES_PER_PACKET
    samples = []
    for frame in range(first, first + FRAMES_PER_PACKET):
        samples += (frame % COUNTER_BASE + 1, frame // COUNTER_BASE + 1)
    return struct.pack(f">{len(samples)}h", *samples)


def udp_socket():
    opened = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    opened.bind((HOST, 0))
    return opened


class Rtsp:
    def __init__(self, port):
        self.socket = socket.create_connection((HOST, port), 60)
        self.sequence, self.buffer = 0, b""

    def request(self, method, headers=None, body=b""):
        self.sequence += 1
        lines = [f"{method} rtsp://{HOST}/1 RTSP/1.0", f"CSeq: {self.sequence}", "DACP-ID: 14413BE4996FEA4"]
        lines += ["Active-Remote: 2543110914", *(f"{name}: {value}" for name, value in (headers or {}).items())]
        if body:
            lines.append(f"Content-Length: {len(body)}")
        self.socket.sendall("\r\n".join([*lines, "", ""]).encode() + body)
        while b"\r\n\r\n" not in self.buffer:
            self._fill()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        start, *fields = head.decode().split("\r\n")
        answer = dict(field.split(": ", 1) for field in fields)
        while len(self.buffer) < int(answer.get("Content-Length", 0)):
            self._fill()
        self.buffer = self.buffer[int(answer.get("Content-Length", 0)) :]
        if start.split()[1] != "200":
            raise SystemExit(f"{method}: {start}")
        return answer

    def _fill(self):
        data = self.socket.recv(65536)
        if not data:
            raise SystemExit("the receiver closed the connection")
        self.buffer += data


class Timing(threading.Thread):
    """Answers the receiver's NTP-style requests with this clock."""

    def __init__(self):
        super().__init__(daemon=True)
        self.socket, self.answered = udp_socket(), 0
        self.port = self.socket.getsockname()[1]

    def run(self):
        while True:
            request, origin = self.socket.recvfrom(128)
            if len(request) >= 32 and request[1] == TIMING_REQUEST:
                received = ntp_form(now_ns())
                reply = struct.pack(">BBHI8sQQ", 0x80, TIMING_REPLY, 7, 0, request[24:32], received, ntp_form(now_ns()))
                self.socket.sendto(reply, origin)
                self.answered += 1


def main():
    seconds, port = int(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) > 2 else 7000
    packets = -(-seconds * RATE // FRAMES_PER_PACKET)
    # Made before the session starts, so that while it plays the sender does little more than sleep, and answers
    # the receiver's timing requests at once, as a sender on a machine of its own would.
    payloads = [payload(number) for number in range(packets)]
    timing, control, data = Timing(), udp_socket(), udp_socket()
    timing.start()
    rtsp = Rtsp(port)
    sdp = f"v=0\r\no=- 1 0 IN IP4 {HOST}\r\ns=-\r\nc=IN IP4 {HOST}\r\nt=0 0\r\nm=audio 0 RTP/AVP 96\r\n"
    sdp += f"a=rtpmap:96 L16/{RATE}/2\r\n"
    rtsp.request("ANNOUNCE", {"Content-Type": "application/sdp"}, sdp.encode())
    own = control.getsockname()[1]
    transport = f"RTP/AVP/UDP;unicast;mode=record;control_port={own};timing_port={timing.port}"
    answer = rtsp.request("SETUP", {"Transport": transport})["Transport"]
    ports = {name: int(number) for name, number in re.findall(r"(\w+)_port=(\d+)", answer)}
    data.connect((HOST, ports["server"]))
    control.connect((HOST, ports["control"]))
    rtsp.request("RECORD", {"RTP-Info": f"seq={sequence(0)};rtptime={rtp_time(0)}"})

    sent, resent = {}, 0
    start = now_ns() + int(float(sys.argv[3] if len(sys.argv) > 3 else 0) * 1e9)
    for number in range(packets):
        due = start + number * FRAMES_PER_PACKET * 10**9 // RATE
        while (left := due - now_ns()) > 0:
            resent += serve_resends(control, sent, left / 1e9)
        if number % SYNC_EVERY == 0:
            # The first says that the stream starts: the receiver takes its time as is.
            first = 0x90 if number == 0 else 0x80
            stamp = rtp_time(number)
            control.send(struct.pack(">BBHIQI", first, SYNC, 4, stamp, ntp_form(due + LEAD_NS), stamp))
        header = struct.pack(">BBHII", 0x80, 96, sequence(number), rtp_time(number), 0x5EED)
        sent[sequence(number)] = header + payloads[number]
        data.send(sent[sequence(number)])
    # Until the last packet has played, with the receiver's latency and more, it may still ask for one again.
    end = now_ns() + LEAD_NS + 3 * 10**9
    while (left := end - now_ns()) > 0:
        resent += serve_resends(control, sent, left / 1e9)
    rtsp.request("TEARDOWN")
    print(f"sent {packets} packets, resent {resent}, answered {timing.answered} timing requests", flush=True)


def serve_resends(control, sent, timeout):
    """Waits up to `timeout` seconds for the receiver's requests; returns the packets resent."""
    resent = 0
    while select.select([control], [], [], timeout)[0]:
        timeout = 0
        request = control.recv(128)
        if len(request) < 8 or request[1] != RESEND_REQUEST:
            continue
        first, count = struct.unpack(">HH", request[4:8])
        for offset in range(count):
            if packet := sent.get((first + offset) % (1 << 16)):
                control.send(bytes([0x80, RESENT]) + struct.pack(">H", 1) + packet)
                resent += 1
    return resent


if __name__ == "__main__":
    main()
