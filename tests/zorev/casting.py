"""A whole device in a casting session, with the service's servers around it."""

from zorev import cloud
from zorev.app import App
from zorev.daemon import start_daemon


class Casting(App):
    """Starts the player, zorev-connectd and the bridge, and is the app that casts to them. The app id "zorev" has
    its tracks resolved by the content server; any other plays their "srcUrl"."""

    def __init__(self, rig, directory, app_id="other", tracks=1, seconds=20, daemon_env=None):
        self.authority = cloud.trusted_authority()
        self.audio = cloud.AudioServer(directory, seconds)
        self.content = cloud.ContentServer(self.authority, self.audio)
        self.events = cloud.EventServer(self.authority)
        self.queue = cloud.QueueServer(self.authority, self.audio, tracks)

        rig.start_platform()
        self.card = rig.start_card(rate=cloud.RATE)
        self.player = rig.start_player()
        self.daemon = start_daemon(rig, env={"ORVIK_ZOREV_EVENT_URL": cloud.EVENT_URL, **(daemon_env or {})})
        # The bridge's first Shuffle call turns the player's auto-next on.
        rig.start("zorev-bridged").wait_for_log("onShuffleChanged")

        super().__init__()
        self.start_session(app_id)
        self.expect("notifySessionStarted")

    def load(self, **members):
        return self.send("loadCloudQueue", **self.queue.load_members(**members))

    def expect_item(self, number):
        """Returns the "mediaInfo" of the next report that names this item."""
        packet = self.packets.expect(lambda packet: packet.get("mediaInfo", {}).get("itemId") == f"i{number}")
        return packet["mediaInfo"]

    def expect_state(self, state):
        return self.expect("notifyPlayerStatusChanged", playerState=state)
