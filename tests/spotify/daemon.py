"""Starts spotify-connectd."""

CLIENT_ID = "0123456789abcdef0123456789ABCDEF"
UNIQUE_ID = "living room"


def start_daemon(rig, access_point, *options):
    """The platform and a player must be up. Returns when the daemon is in its main loop."""
    daemon = rig.start("spotify-connectd", "-c", CLIENT_ID, "-d", UNIQUE_ID, *options, env=access_point.environment)
    daemon.wait_for_log("Spotify Library Version")
    return daemon
