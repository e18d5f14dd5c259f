"""Private mount, PID and network namespaces. They need root."""

import contextlib
import ctypes
import os
import signal
import sys
import traceback
from pathlib import Path

from .paths import BUILD, LOGS, ROOT, RUNTIME

CLONE_NEWNS, CLONE_NEWUTS, CLONE_NEWPID, CLONE_NEWNET = 0x20000, 0x4000000, 0x20000000, 0x40000000
_MS_BIND, _MS_REC, _MS_PRIVATE = 0x1000, 0x4000, 0x40000
_PR_SET_PDEATHSIG = 1

_EMPTY = ["/tmp", "/run", "/dev/shm"]
_COPY_ON_WRITE = ["/etc", "/home", "/opt", "/root", "/var"]
_DEVICE_STATE = ["/home/ovmc", "/opt/action", "/opt/orvik", "/opt/orvik/data/rw"]

_libc = ctypes.CDLL(None, use_errno=True)


def _checked(result, what):
    if result != 0:
        raise OSError(ctypes.get_errno(), f"{what}: {os.strerror(ctypes.get_errno())}")


def unshare(flags):
    _checked(_libc.unshare(flags), "unshare")


def mount(source, target, kind="none", flags=0, options=""):
    arguments = [os.fsencode(text) for text in (source, target, kind)]
    _checked(_libc.mount(*arguments, ctypes.c_ulong(flags), options.encode()), f"mount {target}")


def bind(source, target):
    """Puts a file or directory in place of another, for this scenario only."""
    mount(source, target, flags=_MS_BIND)


def make_writable(directory):
    """From now on, changes below the directory are private and end with the scenario."""
    layers = RUNTIME / "layers" / str(directory).replace("/", "_")
    for layer in ("upper", "work"):
        (layers / layer).mkdir(parents=True)
    mount("overlay", directory, "overlay", 0, f"lowerdir={directory},upperdir={layers}/upper,workdir={layers}/work")


def open_network():
    """The calling thread's network namespace."""
    return os.open("/proc/thread-self/ns/net", os.O_RDONLY)


def enter_network(namespace):
    _checked(_libc.setns(namespace, CLONE_NEWNET), "setns")


@contextlib.contextmanager
def in_network(namespace):
    """Sockets and programs that this thread makes meanwhile belong to the namespace."""
    own = open_network()
    enter_network(namespace)
    try:
        yield
    finally:
        enter_network(own)
        os.close(own)


def _make_file_system_private(keep):
    mount("none", "/", flags=_MS_REC | _MS_PRIVATE)
    kept = {Path(path): os.open(path, os.O_PATH) for path in (ROOT, BUILD, *keep)}
    mount("proc", "/proc", "proc")
    for directory in _EMPTY:
        mount("tmpfs", directory, "tmpfs", options="mode=1777")
    LOGS.mkdir(parents=True)
    for directory in _COPY_ON_WRITE:
        make_writable(directory)
    for directory in _DEVICE_STATE:
        os.makedirs(directory, exist_ok=True)
        mount("tmpfs", directory, "tmpfs")
    for path, descriptor in kept.items():
        source = Path(f"/proc/self/fd/{descriptor}")
        (path if source.is_dir() else path.parent).mkdir(parents=True, exist_ok=True)
        if not path.exists():
            path.touch()
        bind(source, path)
        os.close(descriptor)


def _fork(body):
    """Runs `body` in a child that exits with its result and does not outlive this process."""
    sys.stdout.flush()
    sys.stderr.flush()
    if child := os.fork():
        return child
    status = 1
    try:
        _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
        status = body() or 0
    except BaseException:
        traceback.print_exc()
    finally:
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(status)


def _wait_for_child(child):
    """Passes SIGINT and SIGTERM on, and reaps the orphans that an init process inherits."""
    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, lambda received, _frame: os.kill(child, received))
    while (ended := os.wait())[0] != child:
        pass
    status = os.waitstatus_to_exitcode(ended[1])
    return status if status >= 0 else 128 - status


def start_isolated(body, keep=(), own_network=True):
    """Starts `body` in new namespaces and returns the process to wait for, whose status is body's result.

    Everything that `body` starts is killed when it ends. Of what the private directories hide, only the checkout,
    the build and the paths in `keep` stay in sight.
    """

    def init():
        _make_file_system_private(keep)
        return _wait_for_child(_fork(body))

    def supervise():
        unshare(CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWUTS | (CLONE_NEWNET if own_network else 0))
        return _wait_for_child(_fork(init))

    return _fork(supervise)
