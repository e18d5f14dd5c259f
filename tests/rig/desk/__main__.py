import argparse
import os
import signal
import sys

from .. import namespaces
from .playlist import is_url
from .session import run_device


def parse_options():
    parser = argparse.ArgumentParser("run", description="Starts the whole device and plays. Ctrl-C stops it.")
    parser.add_argument("items", nargs="*", metavar="FILE_OR_URL", help="what to play; by default a short tone")
    parser.add_argument("--record", metavar="OUT.wav", type=argparse.FileType("wb"), help="keep the sound in a file")
    parser.add_argument("--once", action="store_true", help="exit when the items have played")
    parser.add_argument("--lan", action="store_true", help="join this machine's network, for phones and URLs")
    options = parser.parse_args()

    for item in options.items:
        if is_url(item) and not options.lan:
            parser.exit(1, f"run: cannot reach {item}: without --lan the device is on a network of its own\n")
        if not is_url(item) and not os.path.isfile(item):
            parser.exit(1, f"run: no such file: {item}\n")
    options.items = [item if is_url(item) else os.path.realpath(item) for item in options.items]
    return options


def main():
    options = parse_options()
    keep = [item for item in options.items if not is_url(item)]
    if options.lan and os.path.exists("/etc/resolv.conf"):
        keep.append(os.path.realpath("/etc/resolv.conf"))

    device = namespaces.start_isolated(lambda: run_device(options), keep, own_network=not options.lan)
    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, lambda received, _frame: os.kill(device, received))
    return os.waitstatus_to_exitcode(os.waitpid(device, 0)[1])


sys.exit(main())
