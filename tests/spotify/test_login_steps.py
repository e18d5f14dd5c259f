"""The service is told the steps of a login, also those from before there was a connection."""

from spotify import app
from spotify.access_point import LOG_TEXT
from spotify.daemon import start_daemon


def test_earlier_steps_are_uploaded_after_the_login(rig, access_point, player):
    start_daemon(rig, access_point)
    app.post("addUser", userName="alice")
    app.add_user("alice", loginId="two\tfields")
    access_point.expect_log_text(b"\tlogged_in\t")

    texts = [packet[1] for kind, packet in access_point.events if kind == "packet" and packet[0] == LOG_TEXT]
    lines = [text.decode().split("\t") for text in texts if b"TimerStep" in text]
    assert lines[0][4:7] == ["1", "1", "invalid_arguments"]
    assert lines[-1][3].endswith(":NOT_LOGGED_IN:two fields") and lines[-1][4:7] == ["0", "1", "logged_in"]
