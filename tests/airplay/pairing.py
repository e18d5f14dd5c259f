"""The controller's side of pair-setup, pair-verify and the administration of pairings."""

import hashlib
import secrets
import uuid

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

METHOD, IDENTIFIER, SALT, PUBLIC_KEY, PROOF, ENCRYPTED, STATE, ERROR, RETRY_DELAY = range(9)
SIGNATURE, PERMISSIONS, SEPARATOR = 10, 11, 255
ADD, REMOVE, LIST = 3, 4, 5
# Values of the header X-Apple-HKP.
ORDINARY, TRANSIENT, HOME, HOME_ADMIN = 3, 4, 6, 7

# The 3072-bit group of RFC 5054.
G = 5
N = int(
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
    "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
    "15728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
    "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200C"
    "BBE117577A615D6C770988C0BAD946E208E24FA074E5AB3143DB5BFCE0FD108E4B82D120A93AD2CAFFFFFFFFFFFFFFFF",
    16,
)


class Refused(Exception):
    """The accessory answered with an error item."""

    def __init__(self, code):
        super().__init__(f"pairing error {code}")
        self.code = code


def encode_tlv(items):
    """Takes a dictionary whose values are bytes or small numbers."""
    encoded = b""
    for kind, value in items.items():
        value = bytes([value]) if isinstance(value, int) else value
        for at in range(0, max(len(value), 1), 255):
            encoded += bytes([kind, len(value[at : at + 255])]) + value[at : at + 255]
    return encoded


def decode_tlv(data):
    """A list of (kind, value), with the pieces of long values joined."""
    items = []
    while data:
        kind, value, data = data[0], data[2 : 2 + data[1]], data[2 + data[1] :]
        if items and items[-1][0] == kind:
            value = items.pop()[1] + value
        items.append((kind, value))
    return items


def derive_key(secret, salt, info):
    return HKDF(hashes.SHA512(), 32, salt.encode(), info.encode()).derive(secret)


def raw_key(private_key):
    return private_key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)


def _hash(*parts):
    return hashlib.sha512(b"".join(parts)).digest()


def _number(data):
    return int.from_bytes(data, "big")


def _bytes(number, size=0):
    return number.to_bytes(max(size, (number.bit_length() + 7) // 8), "big")


class SrpClient:
    """SRP-6a. `public` is sent without leading zeros; `answer` sets `premaster`, `key` and `server_proof`."""

    _SIZE = 384

    def __init__(self, code, secret=None):
        self._code, self._secret = code, secret or secrets.randbits(256)
        self.public = _bytes(pow(G, self._secret, N))

    def answer(self, salt, server_public):
        """Returns the client's proof."""
        k = _number(_hash(_bytes(N), _bytes(G, self._SIZE)))
        x = _number(_hash(salt, _hash(b"Pair-Setup:" + self._code.encode())))
        u = _number(_hash(self.public.rjust(self._SIZE, b"\0"), server_public.rjust(self._SIZE, b"\0")))
        self.premaster = _bytes(pow(_number(server_public) - k * pow(G, x, N), self._secret + u * x, N))
        self.key = _hash(self.premaster)
        group = bytes(a ^ b for a, b in zip(_hash(_bytes(N)), _hash(_bytes(G))))
        proof = _hash(group, _hash(b"Pair-Setup"), salt, self.public, server_public, self.key)
        self.server_proof = _hash(self.public, proof, self.key)
        return proof


class Controller:
    """A long-term identity. `accessory_key` is that of the accessory, once pair-setup or the test has told it."""

    def __init__(self):
        self.identifier = str(uuid.uuid4()).encode()
        self.private_key = Ed25519PrivateKey.generate()
        self.public_key = raw_key(self.private_key)
        self.accessory_key = None


def exchange(connection, path, items, kind=ORDINARY):
    """One message and its answer, as a list of items."""
    headers = {"X-Apple-HKP": kind, "Content-Type": "application/octet-stream"}
    response = connection.request("POST", path, headers, encode_tlv(items))
    assert response.status == 200, f"{path}: {response.start_line}"
    answer = decode_tlv(response.body)
    if ERROR in dict(answer):
        raise Refused(dict(answer)[ERROR][0])
    return answer


def _seal(key, nonce, items):
    return ChaCha20Poly1305(key).encrypt(bytes(4) + nonce, encode_tlv(items), None)


def _open(key, nonce, sealed):
    return dict(decode_tlv(ChaCha20Poly1305(key).decrypt(bytes(4) + nonce, sealed, None)))


def _prove_code(connection, client, kind):
    m2 = dict(exchange(connection, "/pair-setup", {METHOD: 0, STATE: 1}, kind))
    proof = client.answer(m2[SALT], m2[PUBLIC_KEY])
    m4 = dict(exchange(connection, "/pair-setup", {STATE: 3, PUBLIC_KEY: client.public, PROOF: proof}, kind))
    assert m4[PROOF] == client.server_proof
    return client.key


def encrypt_control(connection, secret):
    keys = (derive_key(secret, "Control-Salt", f"Control-{way}-Encryption-Key") for way in ("Read", "Write"))
    connection.encrypt(*keys)


def pair_transiently(connection, code):
    """Leaves the connection encrypted, and returns the shared secret."""
    secret = _prove_code(connection, SrpClient(code), TRANSIENT)
    encrypt_control(connection, secret)
    return secret


def pair_setup(connection, controller, code):
    """Exchanges long-term keys. The connection stays in clear."""
    secret = _prove_code(connection, SrpClient(code), ORDINARY)
    key, ours, theirs = (
        derive_key(secret, f"Pair-Setup-{use}-Salt", f"Pair-Setup-{use}-Info")
        for use in ("Encrypt", "Controller-Sign", "Accessory-Sign")
    )
    signature = controller.private_key.sign(ours + controller.identifier + controller.public_key)
    m5 = _seal(
        key, b"PS-Msg05", {IDENTIFIER: controller.identifier, PUBLIC_KEY: controller.public_key, SIGNATURE: signature}
    )
    m6 = _open(key, b"PS-Msg06", dict(exchange(connection, "/pair-setup", {STATE: 5, ENCRYPTED: m5}))[ENCRYPTED])
    Ed25519PublicKey.from_public_bytes(m6[PUBLIC_KEY]).verify(m6[SIGNATURE], theirs + m6[IDENTIFIER] + m6[PUBLIC_KEY])
    controller.accessory_key = m6[PUBLIC_KEY]


def begin_verify(connection, controller, kind=ORDINARY):
    """Runs M1 and M2. Returns the shared secret and the items of M3."""
    ephemeral = X25519PrivateKey.generate()
    ours = raw_key(ephemeral)
    m2 = dict(exchange(connection, "/pair-verify", {STATE: 1, PUBLIC_KEY: ours}, kind))
    theirs = m2[PUBLIC_KEY]
    secret = ephemeral.exchange(X25519PublicKey.from_public_bytes(theirs))
    key = derive_key(secret, "Pair-Verify-Encrypt-Salt", "Pair-Verify-Encrypt-Info")
    proof = _open(key, b"PV-Msg02", m2[ENCRYPTED])
    Ed25519PublicKey.from_public_bytes(controller.accessory_key).verify(
        proof[SIGNATURE], theirs + proof[IDENTIFIER] + ours
    )

    signature = controller.private_key.sign(ours + controller.identifier + theirs)
    return secret, {
        STATE: 3,
        ENCRYPTED: _seal(key, b"PV-Msg03", {IDENTIFIER: controller.identifier, SIGNATURE: signature}),
    }


def pair_verify(connection, controller, kind=ORDINARY):
    """Leaves the connection encrypted, and returns the shared secret."""
    secret, m3 = begin_verify(connection, controller, kind)
    assert exchange(connection, "/pair-verify", m3, kind) == [(STATE, b"\4")]
    encrypt_control(connection, secret)
    return secret


def add_pairing(connection, controller, admin):
    items = {
        STATE: 1,
        METHOD: ADD,
        IDENTIFIER: controller.identifier,
        PUBLIC_KEY: controller.public_key,
        PERMISSIONS: int(admin),
    }
    exchange(connection, "/pair-add", items)


def remove_pairing(connection, controller):
    exchange(connection, "/pair-remove", {STATE: 1, METHOD: REMOVE, IDENTIFIER: controller.identifier})


def list_pairings(connection):
    """The identifiers of the home's controllers."""
    return [value for kind, value in exchange(connection, "/pair-list", {STATE: 1, METHOD: LIST}) if kind == IDENTIFIER]
