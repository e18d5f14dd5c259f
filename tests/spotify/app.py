"""A stand-in for the app on a phone, as far as it talks to the device's ZeroConf endpoint."""

import base64
import hashlib
import http.client
import json
import os
import urllib.parse

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from rig import network
from rig.waiting import TIMEOUT, wait_for

from .wire import KeyPair, hmac_sha1, varint

PORT = 8000


def _encrypt(key, mode, data):
    return Cipher(algorithms.AES(key), mode).encryptor().update(data)


def credentials_blob(device_id, user, credential_type, credential):
    name = user.encode()
    record = b"I" + varint(len(name)) + name + b"P" + varint(credential_type) + b"Q" + varint(len(credential))
    record += credential
    padding = 16 - len(record) % 16
    chained = bytearray(record + bytes(padding - 1) + bytes([padding]))
    for index in range(16, len(chained)):
        chained[index] ^= chained[index - 16]
    material = hashlib.pbkdf2_hmac("sha1", hashlib.sha1(device_id.encode()).digest(), name, 256)
    key = hashlib.sha1(material).digest() + len(material).to_bytes(4, "big")
    return base64.b64encode(_encrypt(key, modes.ECB(), bytes(chained)))


def seal(device_key, text):
    """Returns the blob and the client key of addUser."""
    keys, counter = KeyPair(), os.urandom(16)
    base = hashlib.sha1(keys.shared_with(base64.b64decode(device_key))).digest()[:16]
    sealed = _encrypt(hmac_sha1(base, b"encryption")[:16], modes.CTR(counter), text)
    checksum = hmac_sha1(hmac_sha1(base, b"checksum"), sealed)
    return base64.b64encode(counter + sealed + checksum), base64.b64encode(keys.public)


def request(method, path, body=None):
    """Returns the HTTP status and the body. Tries again when the device is between two users, or when this
    machine was too busy to send within the device's half second."""

    def attempt():
        connection = http.client.HTTPConnection(network.DEVICE_IP, PORT, timeout=TIMEOUT)
        try:
            connection.request(method, path, body)
            response = connection.getresponse()
            return response.status != 408 and (response.status, response.read())
        except ConnectionError:
            return None
        finally:
            connection.close()

    return wait_for(attempt, f"an answer to {method} {path}")


def get_info():
    return json.loads(request("GET", "/zc?action=getInfo")[1])


def post(action, **fields):
    return json.loads(request("POST", "/zc", urllib.parse.urlencode({"action": action, **fields}).encode())[1])


def add_user(user, credential=b"handed over", credential_type=1, **fields):
    """Returns the device's answer, with the two secrets that were sent under "sent"."""
    info = get_info()
    inner = credentials_blob(info["deviceID"], user, credential_type, credential)
    blob, client_key = seal(info["publicKey"], inner)
    answer = post("addUser", userName=user, blob=blob, clientKey=client_key, **fields)
    return {**answer, "sent": (inner.decode(), blob.decode())}
