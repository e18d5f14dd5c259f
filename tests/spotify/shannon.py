"""The Shannon stream cipher, for whole packets."""

import struct

_MASK, _INITIAL = 0xFFFFFFFF, 0x6996C53A


def _mix(word, a, b):
    doubled = word << 32 | word
    return word ^ (doubled >> 32 - a | doubled >> 32 - b) & _MASK


def _words(data):
    return struct.unpack(f"<{(len(data) + 3) // 4}I", data + bytes(-len(data) % 4))


class Shannon:
    def __init__(self, key):
        self._r = [1, 1]
        while len(self._r) < 16:
            self._r.append(sum(self._r[-2:]))
        self._load(key)
        self._keyed = list(self._r)

    def peek(self, nonce, data):
        """Decrypts the start of a message, such as a header that says how long it is."""
        return self.process(nonce, data, decrypt=True)[0]

    def process(self, nonce, data, decrypt):
        """Returns the other form of the message, and its four-byte MAC."""
        r = self._r = list(self._keyed)
        self._load(nonce)
        words, out = _words(data), []
        for index, word in enumerate(words):
            out.append(word ^ self._cycle())
            plain = out[-1] if decrypt else word
            if index == len(words) - 1:
                plain &= _MASK >> 8 * (-len(data) % 4)
            self._crc.append(self._crc[0] ^ self._crc[2] ^ self._crc[15] ^ plain)
            del self._crc[0]
            r[13] ^= plain
        self._cycle()
        r[13] ^= _INITIAL ^ (-len(data) % 4) * 64
        self._fold_in_crc()
        mac = [self._cycle() for _ in range(17)][-1]
        return struct.pack(f"<{len(out)}I", *out)[: len(data)], struct.pack("<I", mac)

    def _cycle(self):
        r = self._r
        oldest = r.pop(0)
        r.append(_mix(_mix(r[11] ^ r[12] ^ self._konst, 5, 7), 19, 22) ^ (oldest << 1 & _MASK | oldest >> 31))
        forward = _mix(_mix(r[2] ^ r[15], 7, 22), 5, 19)
        r[0] ^= forward
        return forward ^ r[8] ^ r[12]

    def _load(self, material):
        self._konst = _INITIAL
        for word in (*_words(material), len(material)):
            self._r[13] ^= word
            self._cycle()
        self._crc = list(self._r)
        for _ in range(16):
            self._cycle()
        self._fold_in_crc()
        self._konst = self._r[0]

    def _fold_in_crc(self):
        self._r[:] = [a ^ b for a, b in zip(self._r, self._crc)]
