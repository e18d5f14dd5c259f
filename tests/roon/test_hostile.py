"""Any host on the network can connect and run scripts. None may get out, or take the endpoint down."""

import itertools
import json
import os
import re
import socket
import struct
import threading
import time
from pathlib import Path

import pytest

from rig import audio, network
from rig.waiting import TIMEOUT, wait_for
from roon.controller import BEGIN_KEEPALIVE, KEEPALIVE, REQUEST, Link, ScriptError

ESCAPES = [
    "os.execute('touch /tmp/escaped')",
    "package.loaded.os.remove('/tmp/bait.lua')",
    "io.open('/tmp/escaped', 'w')",
    "dofile('/tmp/bait.lua')",
    "loadfile('/tmp/bait.lua')",
    "package.path = '/tmp/?.lua' require 'bait'",
    "package.loadlib('libc.so.6', 'abort')",
    "assert(load(string.dump(function() end), 'chunk', 'b'))",
    "debug.getregistry()",
    "uv.spawn('touch', {args = {'/tmp/escaped'}})",
    "package.preload.luv().spawn('touch', {args = {'/tmp/escaped'}})",
    "uv.fs_open('/tmp/escaped', 'w', 438)",
    "uv.kill(uv.getpid(), 'sigkill')",
    "uv.new_thread(function() os.execute('touch /tmp/escaped') end)",
    "uv.new_work(function() end, function() end)",
    "uv.new_pipe():connect('/run/dbus/system_bus_socket', function() end)",
    "uv.new_tcp():open(1)",
    "uv.new_poll(0)",
    "uv.close(buffer.new(100))",
    "uv.new_async(function() end):send(buffer.new(1))",
    "uv.run()",
]

ENDLESS_SCRIPTS = [
    "while true do end",
    "while true do pcall(function() while true do end end) end",
    "local function spin() while true do end end on_script_error = spin while true do xpcall(spin, spin) end",
    "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
    "setmetatable({}, {__gc = function() while true do end end}) collectgarbage()",
    "raat.session.shutdown_handlers[1] = function() while true do end end",
    "uv.sleep(1000000)",
    "while true do raat.session.send_message(1, 'flood') end",
]

# Each of these would fail an assertion in libuv.
MISUSE_SOCKETS = """
    local function ignore() end
    local server, client = uv.new_tcp(), uv.new_tcp()
    server:bind('127.0.0.1', 0)
    local port = server:getsockname().port
    server:listen(2, function()
      uv.new_timer():start(0, 0, function()
        assert(not server:listen(2, ignore) and not server:connect('127.0.0.1', port, ignore))
        assert(client:write({}) and uv.new_udp():send({}, '127.0.0.1', port, ignore))
        raat.session.send_message(1, 'survived')
      end)
    end)
    client:connect('127.0.0.1', port, ignore)
"""

MEMORY_EATERS = [
    "local t = {} for i = 1, 64 do t[i] = string.rep('x', 1 << 22) .. i end",
    "local t = {} for i = 1, 1 << 24 do t[i] = i end",
    "local t = {} for i = 1, 64 do t[i] = buffer.new(1 << 22) end",
]

# Bounded, so that an endpoint which queued it all would not take the machine's memory.
SEND_TO_A_CONTROLLER_THAT_DOES_NOT_READ = """
    local big, ok, message = string.rep('x', 1 << 20), true
    for i = 1, 256 do
      ok, message = pcall(raat.session.send_message, 1, big)
      if not ok then break end
    end
    raat.log.info('sending ended:', message)
"""

MOST_SESSIONS = 8


def request_frame(request):
    """A request frame as a controller sends it: length, type, serial, then the JSON."""
    text = json.dumps(request).encode()
    return struct.pack(">III", 12 + len(text), REQUEST, 1) + text


GET_INFO_FRAME = request_frame({"request": "get_info"})
KEEPALIVE_FRAME = struct.pack(">II", 8, KEEPALIVE)

BAD_FRAMES = [
    struct.pack(">II", 0x400009, 1),
    struct.pack(">II", 7, 1),
    struct.pack(">II", 11, REQUEST) + b"abc",
    struct.pack(">II", 15, BEGIN_KEEPALIVE) + bytes(7),
]


def try_escapes(endpoint):
    link = endpoint.link()
    for script in ESCAPES:
        assert link.request("load_script", script=script)["status"] == "ScriptError", script
    link.run("uv.walk(function(handle) handle:close() end)")
    link.close()
    assert not os.path.exists("/tmp/escaped") and os.path.exists("/tmp/bait.lua")


def leave_endless_scripts(endpoint, bystander, hosts):
    bystander.request("clear_log")
    # A session keeps its place until its script has been aborted, and its host's share of the places with it.
    for number, script in enumerate(ENDLESS_SCRIPTS):
        wait_for(lambda: sessions(endpoint.program) < MOST_SESSIONS, "a place for another session")
        link = Link(endpoint.address, hosts.source())
        link.run(f"raat.session.shutdown_handlers.say = function() raat.log.info('farewell', {number}) end")
        link.run_without_waiting(script)
        assert bystander.request("get_info")["status"] == "Success"
        link.close()
    wait_for(lambda: sum("farewell" in line for line in bystander.log()) == len(ENDLESS_SCRIPTS), "shutdown handlers")


def fail_in_callbacks(endpoint):
    link = endpoint.link()
    link.run_without_waiting("uv.new_udp():bind('0.0.0.0', 0) uv.new_timer():start(0, 1, function() error('x') end)")
    link.wait_until_closed()


def misuse_sockets(endpoint):
    link = endpoint.link()
    link.run(MISUSE_SOCKETS)
    link.frames.expect(lambda frame: frame == (1, b"survived"))
    link.close()


def misuse_the_output(endpoint):
    controller = endpoint.controller()
    endpoint.set_up(controller).close()
    with pytest.raises(ScriptError, match="FORMAT_NOT_SUPPORTED"):
        controller.run("format.bits_per_sample = 32 raat.output.start(token, 0, 0, stream.new(format, 1000))")
    controller.run("raat.output.start(token, math.mininteger, math.maxinteger, audio) audio:__gc() audio:__gc()")
    controller.run("raat.output.stop(token)")
    controller.begin_setup()
    endpoint.player.calls.skip_past()
    controller.close()
    endpoint.player.expect_call("Stop")


def exhaust_memory(endpoint, bystander):
    link = endpoint.link()
    for script in MEMORY_EATERS:
        with pytest.raises(ScriptError, match="not enough memory|buffer allocation failure"):
            link.run(script)
        link.run("raat.session.send_message(1, string.rep('y', 1 << 22))")
        assert link.frames.expect(lambda frame: frame[0] == 1) == (1, b"y" * (1 << 22))
    link.close()
    endpoint.link().close()

    bystander.request("clear_log")
    with socket.create_connection(endpoint.address) as sink:
        request = json.dumps({"request": "load_script", "script": SEND_TO_A_CONTROLLER_THAT_DOES_NOT_READ})
        body = struct.pack(">I", 0xFFFFFFFF) + request.encode()
        sink.sendall(struct.pack(">II", 8 + len(body), REQUEST) + body)
        ended = wait_for(lambda: [line for line in bystander.log() if "sending ended:" in line], "the sending to end")
        assert "Failed to instantiate message" in ended[0]

    busy = endpoint.link()
    busy.run_without_waiting("while true do end")
    try:
        for _ in range(3):
            busy.send(1, bytes(0x400000))
    except ConnectionError:
        pass
    busy.wait_until_closed()


def send_bad_frames(endpoint):
    for frame in BAD_FRAMES:
        link = endpoint.link()
        link.socket.sendall(frame)
        link.wait_until_closed()


def threads(program):
    """Each thread's name, by its id."""
    tasks = f"/proc/{program.pid}/task"
    try:
        return {task: Path(f"{tasks}/{task}/comm").read_text() for task in os.listdir(tasks)}
    except OSError:  # one ended meanwhile
        return threads(program)


def resources(endpoint):
    """The threads started since the endpoint came up, by name; those that were there then, by id, as one of them
    may not have named itself yet when it is counted; and the descriptors. GLib's pool threads come and go by
    themselves."""
    program = endpoint.program
    tasks = {task: name for task, name in threads(program).items() if not name.startswith("pool")}
    since_start = sorted(name for task, name in tasks.items() if task not in endpoint.first_threads)
    from_the_start = sorted(task for task in tasks if task in endpoint.first_threads)
    return since_start, from_the_start, len(os.listdir(f"/proc/{program.pid}/fd"))


def settled_resources(endpoint):
    """`resources` once every thread has named itself, a new thread carrying its maker's name until it does, and
    nothing has changed for a while, so that what the endpoint holds only for a moment is not taken as its own."""
    program = endpoint.program
    main = Path(f"/proc/{program.pid}/comm").read_text()
    samples = []

    def settled():
        sample = resources(endpoint)
        samples[:] = [] if main in sample[0] else [*samples[-4:], sample]
        return len(samples) == 5 and samples.count(sample) == 5 and sample

    return wait_for(settled, "the threads and descriptors to settle", interval=0.05)


def sessions(program):
    return list(threads(program).values()).count("raat-session\n")


# One host may hold only this many of the places, so tests that fill them open links from several.
PLACES_PER_HOST = 3


class Hosts:
    """Peers' addresses beside the rig's own, each added when the last has PLACES_PER_HOST links of this."""

    def __init__(self, first=10):
        self._numbers = itertools.count(first)
        self._left = 0

    def source(self):
        """The address for the next link."""
        if self._left == 0:
            self._host, self._left = network.add_peer_address(f"10.77.0.{next(self._numbers)}"), PLACES_PER_HOST
        self._left -= 1
        return self._host

    def connect(self, address):
        return socket.create_connection(address, TIMEOUT, (self.source(), 0))


def test_a_hostile_controller_harms_only_itself(endpoint):
    with open("/tmp/bait.lua", "w") as bait:
        bait.write("return true")
    # From a host of its own, as the links that come and go here hold their host's places until they have ended.
    hosts = Hosts()
    bystander = Link(endpoint.address, hosts.source())
    bystander.request("get_info")
    before = settled_resources(endpoint)
    for _ in range(2):
        try_escapes(endpoint)
        leave_endless_scripts(endpoint, bystander, hosts)
        fail_in_callbacks(endpoint)
        misuse_sockets(endpoint)
        misuse_the_output(endpoint)
        exhaust_memory(endpoint, bystander)
        send_bad_frames(endpoint)
        assert bystander.request("get_info")["status"] == "Success"
        wait_for(lambda: resources(endpoint) == before, "the threads and descriptors to be given back")


def anonymous_memory(program):
    with open(f"/proc/{program.pid}/status") as status:
        return int(re.search(r"RssAnon:\s+(\d+) kB", status.read())[1]) << 10


def answered(connection, frame):
    """Whether the endpoint answers the frame, rather than closing the connection."""
    try:
        connection.sendall(frame)
        return len(connection.recv(4096)) > 0
    except ConnectionError:
        return False


def test_a_flood_of_connections_gets_eight_sessions_and_leaves_room_for_a_controller(endpoint):
    program, held = endpoint.program, 4 << 20
    before = settled_resources(endpoint)
    frame = request_frame({"request": "load_script", "script": f"held = string.rep('x', {held})"})

    hosts = Hosts()

    def connect(count):
        connections = [hosts.connect(endpoint.address) for _ in range(count)]
        return connections, [answered(connection, frame) for connection in connections]

    admitted, answers = connect(MOST_SESSIONS)
    assert all(answers)
    memory = anonymous_memory(program)
    flood, answers = connect(40 - MOST_SESSIONS)
    assert not any(answers)
    assert anonymous_memory(program) - memory < held
    assert sessions(program) == MOST_SESSIONS
    refusal = f"too many sessions ({MOST_SESSIONS}). closing connection"
    wait_for(lambda: program.log.count(refusal) == len(flood), "the refusals")

    for connection in admitted + flood:
        connection.close()
    wait_for(lambda: resources(endpoint) == before, "the sessions to end")
    controller = endpoint.controller()
    puller = endpoint.set_up(controller)
    controller.send_packet(0, audio.counter(4410))
    controller.run("start(100 * 1000 * 1000, 0)")
    puller.seek(puller.wait_for_trigger())
    puller.pull(441)  # the fade-in
    assert list(audio.counter_numbers(puller.pull(441))) == list(range(441, 882))


def closed_by_the_device(connection):
    connection.settimeout(TIMEOUT)
    try:
        return connection.recv(4096) == b""
    except ConnectionResetError:
        return True


def test_links_that_send_no_frame_are_closed_and_their_places_go_to_a_controller(endpoint):
    program = endpoint.program
    frame = GET_INFO_FRAME
    # A frame that a byte every half second would take two minutes to complete.
    long_frame = struct.pack(">III", 252, REQUEST, 1) + json.dumps({"request": "get_info"}).encode().ljust(240)
    hosts = Hosts()
    silent = [hosts.connect(endpoint.address) for _ in range(MOST_SESSIONS - 2)]
    partial = hosts.connect(endpoint.address)
    partial.sendall(frame[:-1])
    trickle = hosts.connect(endpoint.address)
    stop_trickling = threading.Event()

    def send_a_byte_at_a_time():
        try:
            for byte in long_frame:
                trickle.sendall(bytes([byte]))
                if stop_trickling.wait(0.5):
                    return
        except ConnectionError:
            pass

    trickling = threading.Thread(target=send_a_byte_at_a_time)
    trickling.start()
    links = silent + [partial, trickle]
    wait_for(lambda: sessions(program) == MOST_SESSIONS, "every link to be given a session")

    def ninth_is_answered():
        with socket.create_connection(endpoint.address, TIMEOUT) as ninth:
            return answered(ninth, frame)

    wait_for(ninth_is_answered, "a controller to get in")
    assert all(closed_by_the_device(link) for link in links)
    stop_trickling.set()
    trickling.join()
    closing = "sent no complete frame within 10000ms. closing connection"
    wait_for(lambda: program.log.count(closing) == len(links), "a line for each link closed")
    controller = endpoint.controller()
    assert controller.request("get_info")["status"] == "Success"
    # A keepalive each second marks the time, until the controller has stayed well past the deadline.
    controller.send(BEGIN_KEEPALIVE, struct.pack(">II", 1000, TIMEOUT * 1000))
    wait_for(lambda: controller.frames.count((KEEPALIVE, b"")) > 10, "the controller to stay past the deadline")
    assert controller.request("get_info")["status"] == "Success"
    for link in links:
        link.close()


def test_newcomers_take_the_places_of_links_long_quiet_but_never_that_of_a_controller_that_keeps_alive(endpoint):
    program = endpoint.program
    frame, keepalive = GET_INFO_FRAME, KEEPALIVE_FRAME
    # As a controller does: a keepalive frame every 2 s.
    keeper = socket.create_connection(endpoint.address, TIMEOUT)
    stop_keeping = threading.Event()

    def keep_alive():
        while True:
            keeper.sendall(keepalive)
            if stop_keeping.wait(2):
                return

    keeping = threading.Thread(target=keep_alive)
    keeping.start()
    hosts = Hosts()
    quiet = [hosts.connect(endpoint.address) for _ in range(MOST_SESSIONS - 1)]
    for link in quiet:
        link.sendall(keepalive)
    wait_for(lambda: sessions(program) == MOST_SESSIONS, "every link to be given a session")
    newcomers_hosts = Hosts(first=100)

    def newcomer_is_answered(newcomers):
        newcomer = newcomers_hosts.connect(endpoint.address)
        if answered(newcomer, frame):
            newcomers.append(newcomer)
            return True
        newcomer.close()
        return False

    newcomers = []
    # Until the quiet links have been quiet for long enough, every newcomer is refused.
    wait_for(lambda: newcomer_is_answered(newcomers), "a newcomer to get in", timeout=2 * TIMEOUT, interval=1)
    for _ in range(len(quiet) - 1):
        assert newcomer_is_answered(newcomers)
    assert not newcomer_is_answered(newcomers), "only the quiet links make room"
    assert all(closed_by_the_device(link) for link in quiet)
    closing = "while every place is held. closing connection"
    wait_for(lambda: program.log.count(closing) == len(quiet), "a line for each link closed")
    stop_keeping.set()
    keeping.join()
    assert answered(keeper, frame)
    for link in [keeper, *quiet, *newcomers]:
        link.close()


def test_a_newcomer_waits_out_a_quiet_link_whose_scripts_are_slow_to_end(endpoint):
    program = endpoint.program
    frame, keepalive = GET_INFO_FRAME, KEEPALIVE_FRAME
    # Its running script has its second and its shutdown handlers all the time they may have.
    slow = endpoint.link()
    slow.run(
        "for i = 1, 10 do raat.session.shutdown_handlers[i] = function() uv.sleep(1000000) end end "
        "uv.new_timer():start(0, 0, function() uv.sleep(1000000) end)"
    )
    quiet_since = time.monotonic()
    hosts = Hosts()
    keepers = [hosts.connect(endpoint.address) for _ in range(MOST_SESSIONS - 1)]
    stop_keeping = threading.Event()

    def keep_alive():
        while True:
            for keeper in keepers:
                keeper.sendall(keepalive)
            if stop_keeping.wait(2):
                return

    keeping = threading.Thread(target=keep_alive)
    keeping.start()
    wait_for(lambda: sessions(program) == MOST_SESSIONS, "every link to be given a session")
    # Until then the slow link may not be closed for anyone.
    time.sleep(max(0, quiet_since + 31 - time.monotonic()))
    with socket.create_connection(endpoint.address, TIMEOUT) as newcomer:
        assert answered(newcomer, frame)
    assert program.log.count("while every place is held. closing connection") == 1
    stop_keeping.set()
    keeping.join()
    for keeper in keepers:
        keeper.close()


def test_one_host_gets_a_few_places_and_more_only_for_its_own_quiet_links(endpoint):
    program, frame, keepalive = endpoint.program, GET_INFO_FRAME, KEEPALIVE_FRAME
    host = network.add_peer_address("10.77.0.10")

    def connect():
        return socket.create_connection(endpoint.address, TIMEOUT, (host, 0))

    quiet = [connect() for _ in range(PLACES_PER_HOST)]
    for link in quiet:
        link.sendall(keepalive)
    wait_for(lambda: sessions(program) == PLACES_PER_HOST, "the host's links to be given sessions")
    started = time.monotonic()
    flood = [connect() for _ in range(50)]
    assert not any(answered(link, frame) for link in flood)
    refusal = f"too many sessions from one host ({PLACES_PER_HOST}). closing connection"
    assert 1 <= program.log.count(refusal) <= time.monotonic() - started + 1
    bystander = endpoint.link()
    assert bystander.request("get_info")["status"] == "Success"

    def newcomer_is_answered():
        with connect() as newcomer:
            return answered(newcomer, frame)

    wait_for(newcomer_is_answered, "the host's newcomer to get in", timeout=2 * TIMEOUT, interval=1)
    assert program.log.count("while its host holds every place it may. closing connection") == 1
    assert sum(answered(link, frame) for link in quiet) == PLACES_PER_HOST - 1
    assert bystander.request("get_info")["status"] == "Success"
    for link in quiet + flood:
        link.close()


def test_a_host_gets_no_more_places_while_its_closed_links_are_still_ending(endpoint):
    program = endpoint.program
    host = network.add_peer_address("10.77.0.10")
    # Each handler is stopped after a second, and all of them after five.
    slow = """
        for i = 1, 5 do
          raat.session.shutdown_handlers[i] = function() raat.log.info('ending slowly', i) while true do end end
        end
    """
    for _ in range(PLACES_PER_HOST):
        link = Link(endpoint.address, host)
        link.run(slow)
        link.close()
    wait_for(lambda: program.log.count("ending slowly 1") == PLACES_PER_HOST, "the links to begin ending")

    def newcomer_is_answered():
        with socket.create_connection(endpoint.address, TIMEOUT, (host, 0)) as newcomer:
            return answered(newcomer, GET_INFO_FRAME)

    assert not newcomer_is_answered()
    assert program.log.count(f"too many sessions from one host ({PLACES_PER_HOST}). closing connection") == 1
    wait_for(lambda: sessions(program) == 0, "the sessions to end")
    assert newcomer_is_answered()
