"""A whole device on a desk: namespaces, bus, virtual sound card and programs. See tests/README.md."""

from .bus import BusError, Variant
from .network import DEVICE_IP, DEVICE_IP6, DEVICE_MAC, INTERFACE, PEER_IP, PEER_IP6, PEER_MAC
from .paths import BIN, BUILD, LIB, ROOT
from .rig import Rig
from .waiting import TIMEOUT, EventLog, wait_for
