"""A flush of a producer socket's stream that is paused."""

from rig import player as p
from player.test_socket import PCM, RATE, CounterSource, error_lines


# Paused right behind its start, the stream's pipeline has mostly not had a clock yet.
def test_a_flush_of_a_stream_paused_before_it_played_is_no_fault_and_it_plays_on(rig):
    card = rig.start_card(RATE)
    player = rig.start_player(journal=True)
    CounterSource(rig)
    player.wait_for_state(p.PLAYING)
    remote = player.register("remote", controller=True)
    card.wait_for_sound(RATE // 2)

    remote.play(p.SOCKET, "unix://@/tmp/counter", format=PCM)
    remote.control.call("Pause")
    player.wait_for_state(p.PAUSED)
    card.wait_for_silence(0.5)
    card.forget()
    remote.control.call("Flush")
    remote.control.call("Resume")
    card.wait_for_sound(RATE // 2)
    assert error_lines(player.program) == []
