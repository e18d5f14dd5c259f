"""From the hand-over of a user to a registered device, with a friendly access point and a hostile one."""

import urllib.parse
from pathlib import Path

import pytest

from rig import network
from spotify import access_point as ap
from spotify import app
from spotify.access_point import Login
from spotify.daemon import start_daemon
from spotify.wire import decode

pytestmark = pytest.mark.usefixtures("player")

PASSWORD_LOGIN = ("-u", "ann", "-p", "open sesame")


def test_users_are_handed_over_one_after_the_other(rig, access_point):
    daemon = start_daemon(rig, access_point, "-L", "6")
    info = app.get_info()

    first = app.add_user("ann", b"ann's secret" * 20, 5, loginId="tab\there")
    assert first["status"] == 101
    assert access_point.expect("resolve").startswith("GET /?client=2:5:0:71780250819756093&time=")
    hello = access_point.expect("hello")
    assert len(hello) == 160
    assert decode(hello[6:])[10].hex(" ") == "50 05 f0 01 02 c0 02 bd 80 80 80 a0 f8 c0 7f"
    assert access_point.expect("login") == Login("ann", 5, b"ann's secret" * 20)
    assert decode(access_point.expect_request("POST", ap.DEVICES).body)[3] == info["deviceID"].encode()
    assert b":tab here\t1\t0\tparsed_login_blob\t" in access_point.expect_log_text(b"parsed_login_blob")
    access_point.wait_until_logged_in()

    token = "token-of-bob"
    assert app.post("addUser", userName="bob", blob=token, clientKey="", tokenType="accesstoken")["status"] == 101
    access_point.expect_request("DELETE", info["deviceID"])
    assert access_point.expect("login") == Login("", 3, token.encode())
    access_point.wait_until_logged_in()
    assert app.get_info()["publicKey"] == info["publicKey"]

    assert app.post("resetUsers")["status"] == 101
    access_point.expect_request("DELETE", info["deviceID"])
    access_point.expect("closed")
    assert daemon.stop() == 0
    for secret in (*first["sent"], urllib.parse.quote_plus(first["sent"][1]), token, "ann's secret", "reusable for"):
        assert secret[:40] not in daemon.log
    assert "failed assertion" not in daemon.log


def test_a_password_stays_private_and_the_exit_logs_out(rig, access_point):
    daemon = start_daemon(rig, access_point, "-L", "6", *PASSWORD_LOGIN)
    assert access_point.expect("login") == Login("ann", 0, b"open sesame")
    access_point.wait_until_logged_in()
    assert b"sesame" not in Path(f"/proc/{daemon.pid}/cmdline").read_bytes()
    assert daemon.stop() == 0
    access_point.expect_request("DELETE", "")
    assert "sesame" not in daemon.log


def test_a_user_who_arrives_before_the_registration_is_answered_replaces_the_first(rig, access_point):
    access_point.on_request = lambda request: None
    start_daemon(rig, access_point, *PASSWORD_LOGIN)
    access_point.expect_request("POST", ap.DEVICES)

    access_point.on_request = access_point.answer_plainly
    app.add_user("bob", b"bob's")
    assert access_point.expect("login") == Login("bob", 1, b"bob's")
    access_point.wait_until_logged_in()


def test_a_refused_registration_does_not_lock_the_next_user_out(rig, access_point):
    access_point.on_request = lambda request: request.reply(status=403)
    daemon = start_daemon(rig, access_point, *PASSWORD_LOGIN)
    daemon.wait_for_log("Error: 12")
    access_point.expect("closed")

    access_point.on_request = access_point.answer_plainly
    app.add_user("bob")
    access_point.wait_until_logged_in()


@pytest.mark.parametrize("fault", ["wrong signature", "no key"])
def test_an_unproven_server_gets_no_credentials(rig, access_point, fault):
    access_point.sign_wrongly = fault == "wrong signature"
    if fault == "no key":
        del access_point.environment["ORVIK_SPOTIFY_SERVER_KEY"]
    daemon = start_daemon(rig, access_point, "-L", "2", *PASSWORD_LOGIN)

    access_point.expect("closed")
    access_point.expect("closed")
    assert not access_point.all("hello") and not access_point.all("login")
    assert ("ORVIK_SPOTIFY_SERVER_KEY is not set" in daemon.log) == (fault == "no key")


def test_a_forged_packet_ends_the_connection_and_the_reusable_credential_restores_it(rig, access_point):
    daemon = start_daemon(rig, access_point, "-L", "2", *PASSWORD_LOGIN)
    access_point.wait_until_logged_in()

    # An oversized packet that is genuine is skipped, and the cipher stays in step.
    access_point.connection.send(ap.PING, bytes(30000))
    access_point.push("ping")
    access_point.expect_request("PUT", "/state")
    assert len(access_point.all("login")) == 1

    for size in (4, 30000):
        access_point.connection.send(ap.PING, bytes(size), spoil_mac=True)
        assert access_point.expect("login") == Login("ann", ap.REUSABLE_TYPE, ap.reusable_credential("ann"))
        access_point.expect_request("POST", ap.DEVICES)
    assert daemon.log.count("Corrupted packet, invalid MAC") == 2

    access_point.connection.send(ap.SERVER_DISCONNECT)
    access_point.expect("resolve")
    access_point.expect_request("POST", ap.DEVICES)


def test_bad_credentials_are_reported_and_not_tried_again(rig, access_point):
    access_point.refusal = bytes.fromhex("50 0c")
    daemon = start_daemon(rig, access_point, "-L", "2", *PASSWORD_LOGIN)
    daemon.wait_for_log("Error: 8")
    assert "Permanent connection error: -112" in daemon.log

    # Outlasts the first back-off on the daemon's own clock: it keeps each silent client for 500 ms.
    for _ in range(3):
        rig.run_peer("socat", "-u", f"TCP:{network.DEVICE_IP}:{app.PORT}", "-")
    access_point.refusal = None
    app.add_user("bob")
    access_point.wait_until_logged_in()
    assert [login.user for login in access_point.all("login")] == ["ann", "bob"]
