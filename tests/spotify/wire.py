"""What the stand-in app and access point share: Protocol Buffers without schemas, and Diffie-Hellman."""

import hashlib
import hmac
import secrets
from collections import defaultdict


def varint(number):
    return bytes([number]) if number < 0x80 else bytes([number & 0x7F | 0x80]) + varint(number >> 7)


def encode(fields):
    """From {number: value}; a value is a number, a text, bytes or another such dictionary."""
    encoded = b""
    for number, value in fields.items():
        if isinstance(value, int):
            encoded += varint(number << 3) + varint(value)
        else:
            data = encode(value) if isinstance(value, dict) else value.encode() if isinstance(value, str) else value
            encoded += varint(number << 3 | 2) + varint(len(data)) + data
    return encoded


def decode(data, *path):
    """To {number: number or bytes}, in which an absent field is 0. `path` leads into nested messages."""
    fields, at = defaultdict(int), 0

    def take_varint():
        nonlocal at
        at += 1
        byte = data[at - 1]
        return byte if byte < 0x80 else byte & 0x7F | take_varint() << 7

    while at < len(data):
        tag, value = take_varint(), take_varint()
        if tag & 7 == 2:
            value, at = data[at : at + value], at + value
        fields[tag >> 3] = value
    return decode(fields[path[0]], *path[1:]) if path else fields


def hmac_sha1(key, message):
    return hmac.digest(key, message, hashlib.sha1)


def _pi_times(scale):
    """Machin's formula."""

    def arctan_of_inverse(x):
        return sum((-1) ** k * ((scale << 64) // ((2 * k + 1) * x ** (2 * k + 1))) for k in range(200))

    return 4 * (4 * arctan_of_inverse(5) - arctan_of_inverse(239)) >> 64


# RFC 2409, group 1, from its definition.
_PRIME = 2**768 - 2**704 - 1 + 2**64 * (_pi_times(2**638) + 149686)


class KeyPair:
    def __init__(self):
        self._secret = secrets.randbits(760)
        self.public = pow(2, self._secret, _PRIME).to_bytes(96, "big")

    def shared_with(self, other_public):
        return pow(int.from_bytes(other_public, "big"), self._secret, _PRIME).to_bytes(96, "big")
