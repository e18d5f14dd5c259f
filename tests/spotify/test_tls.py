"""The client's TLS layer against OpenSSL's server."""

from rig import network
from rig.waiting import wait_for


def make_certificate(rig, name):
    rig.run_peer(
        "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=cdn.test",
        "-keyout", f"/tmp/{name}.key", "-out", f"/tmp/{name}.pem",
    )  # fmt: skip
    return f"/tmp/{name}.pem"


def test_only_the_named_server_under_a_known_root_is_trusted(rig):
    genuine, unrelated = make_certificate(rig, "genuine"), make_certificate(rig, "unrelated")
    rig.add_host("cdn.test")
    rig.add_host("other.test")
    rig.start_peer("openssl", "s_server", "-accept", "443", "-www", "-cert", genuine, "-key", "/tmp/genuine.key")
    wait_for(lambda: network.is_listening(443), "the server")

    assert rig.run("spotify-tls-probe", "cdn.test", 443, genuine).stdout.startswith("HTTP/1.0 200 ok")
    for host, *roots in [("other.test", genuine), ("cdn.test", unrelated), ("cdn.test",)]:
        result = rig.run("spotify-tls-probe", host, 443, *roots, check=False)
        assert (result.returncode, result.stdout) == (1, "")
        assert "Certificate verification failed" in result.stderr
