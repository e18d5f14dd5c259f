"""Who may play and who may configure: the password, pairings, and a home's access control."""

import pytest

from airplay import pairing
from airplay.device import PORT, Device
from airplay.pairing import HOME, HOME_ADMIN, ORDINARY, TRANSIENT, Controller, Refused
from airplay.sender import SETUP_CODE, PairedSender, Sender
from rig.network import DEVICE_IP

PASSWORD = "open-sesame"


def curl_status(rig, *options):
    url = f"http://{DEVICE_IP}:{PORT}/configured"
    return int(rig.run_peer("curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", *options, url).stdout)


def verified(device, controller, kind):
    sender = Sender(device)
    pairing.pair_verify(sender.connection, controller, kind)
    return sender


def is_home_member(rig):
    return rig.bus.remote("com.vantrell.airplay", "/com/vantrell/airplay", "com.vantrell.airplay").call("IsHomeMember")


def found_home(device, level):
    """Returns its administrator and an ordinary member."""
    owner, admin, member = Sender(device), Controller(), Controller()
    pairing.add_pairing(owner.connection, admin, admin=True)
    pairing.add_pairing(owner.connection, member, admin=False)
    answer = owner.configure(Enable_HK_Access_Control=True, Access_Control_Level=level).plist
    admin.accessory_key = member.accessory_key = answer["PublicKey"]
    return admin, member


def test_the_password_guards_requests_and_pairing(rig):
    device = Device(rig, "-p", PASSWORD)
    assert curl_status(rig) == 401
    assert curl_status(rig, "--digest", "-u", "anyone:guess") == 401
    assert curl_status(rig, "--digest", "-u", f"anyone:{PASSWORD}") == 200

    sender = Sender(device)
    sender.request("GET", "/info")
    assert sender.request("SETUP", expect=401).headers["WWW-Authenticate"].startswith('Digest realm="airplay", nonce="')
    sender.request("POST", "/pair-setup", expect=403)
    sender.request("POST", "/pair-verify", expect=403)
    PairedSender(device, code=PASSWORD).start()
    with pytest.raises(Refused):
        PairedSender(device, code=SETUP_CODE)


def test_the_setup_code_is_a_setting(rig):
    PairedSender(Device(rig, env={"ORVIK_AIRPLAY_SETUP_CODE": "246810"}), code="246810").start()


def test_a_pairing_survives_a_restart(rig):
    device, controller = Device(rig), Controller()
    pairing.pair_setup(Sender(device).connection, controller, SETUP_CODE)
    device.program.kill()
    device.start("-p", PASSWORD)
    verified(device, controller, ORDINARY).request("GET", "/configured")


def test_each_access_level_admits_whom_it_should(rig):
    device = Device(rig)
    assert not is_home_member(rig)
    admin, member = found_home(device, 0)
    assert is_home_member(rig)
    administration = verified(device, admin, HOME_ADMIN)
    senders = [Sender(device), PairedSender(device), verified(device, member, HOME), administration]

    for level, admitted in [(0, 4), (1, 2), (2, 1)]:
        administration.configure(Access_Control_Level=level)
        for sender in senders:
            sender.request("OPTIONS", expect=200 if sender in senders[-admitted:] else 403)
            sender.configure(expect=200 if sender is administration else 403)

    pairing.remove_pairing(administration.connection, member)
    assert pairing.list_pairings(administration.connection) == [admin.identifier]
    device.restart("-r")
    Sender(device).request("OPTIONS")


def test_nobody_becomes_admin_by_changing_the_pairing_type_midway(rig):
    device, stranger = Device(rig), Controller()
    pairing.pair_setup(Sender(device).connection, stranger, SETUP_CODE)
    admin, member = found_home(device, 2)
    with pytest.raises(Refused):
        verified(device, member, HOME_ADMIN)

    for controller, kind in [(stranger, 0), (member, HOME)]:
        sender = Sender(device)
        secret, m3 = pairing.begin_verify(sender.connection, controller, kind)
        pairing.exchange(sender.connection, "/pair-verify", m3, HOME_ADMIN)
        pairing.encrypt_control(sender.connection, secret)
        sender.request("OPTIONS", expect=403)

    sender = Sender(device)
    pairing.begin_verify(sender.connection, member, HOME_ADMIN)
    pairing.pair_transiently(sender.connection, SETUP_CODE)
    sender.request("OPTIONS", expect=403)


def test_no_secret_is_in_the_most_talkative_log(rig):
    Device.write_log_settings(".*:level=all")
    device = Device(rig, "-p", PASSWORD)
    curl_status(rig, "--digest", "-u", f"anyone:{PASSWORD}")
    sender = PairedSender(device, code=PASSWORD).start()
    key = b"0123456789abcdefghijklmnopqrstuv"
    sender.add_buffered_stream(shk=key)
    sender.request("SETUP", plist={"streams": [{"type": 103, "shk": key}]}, expect=400)
    assert sender.configure(Password="another-sesame").plist["Password"] == "another-sesame"

    log = device.program.log.replace(" ", "").lower()
    assert "shk" in log and "authorization" in log
    for secret in [b"sesame", key[:8], b"response="]:
        assert secret.decode() not in log and secret.hex() not in log


def test_a_sender_waiting_for_its_user_or_holding_a_session_keeps_its_quiet_link(rig):
    """An idle link is closed ten seconds after its last answer. It is answered last here, so any of the others
    that were held to those ten seconds would have been closed before it."""
    device = Device(rig, "-p", PASSWORD)
    playing = PairedSender(device, code=PASSWORD)
    playing.set_up()
    asked_for_password = Sender(device)
    asked_for_password.request("SETUP", expect=401)
    shown_the_code = Sender(device)
    shown_the_code.request("POST", "/pair-pin-start")
    typing_the_code, srp = Sender(device), pairing.SrpClient(PASSWORD)
    m1 = {pairing.METHOD: 0, pairing.STATE: 1}
    m2 = dict(pairing.exchange(typing_the_code.connection, "/pair-setup", m1, TRANSIENT))
    idle = Sender(device)
    idle.request("GET", "/info")

    idle.connection.socket.settimeout(60)
    with pytest.raises(EOFError):
        idle.connection.receive()
    for sender, status in [(asked_for_password, 401), (shown_the_code, 401), (playing, 200)]:
        sender.request("OPTIONS", expect=status)
    proof = srp.answer(m2[pairing.SALT], m2[pairing.PUBLIC_KEY])
    m3 = {pairing.STATE: 3, pairing.PUBLIC_KEY: srp.public, pairing.PROOF: proof}
    m4 = dict(pairing.exchange(typing_the_code.connection, "/pair-setup", m3, TRANSIENT))
    assert m4[pairing.PROOF] == srp.server_proof
