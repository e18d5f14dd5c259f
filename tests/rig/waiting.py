"""Waiting for something to happen, with a deadline that only a fault reaches."""

import time

TIMEOUT = 40


def wait_for(probe, what="a condition", timeout=TIMEOUT, interval=0.02):
    """Calls `probe` every `interval` seconds until its result is true, and returns that result."""
    deadline = time.monotonic() + timeout
    while not (result := probe()):
        if time.monotonic() > deadline:
            raise TimeoutError(f"waited {timeout} s for {what}")
        time.sleep(interval)
    return result


class EventLog(list):
    """Events appended by any thread, and a cursor for expecting them in order."""

    _cursor = 0

    def expect(self, wanted, timeout=TIMEOUT):
        """Returns the next event, after those expected so far, that equals `wanted` or that it accepts."""
        accepts = wanted if callable(wanted) else lambda event: event == wanted

        def position():
            return next((i + 1 for i in range(self._cursor, len(self)) if accepts(self[i])), None)

        try:
            self._cursor = wait_for(position, timeout=timeout)
        except TimeoutError:
            raise TimeoutError(f"waited for {wanted}; the last events were {self[self._cursor:][-30:]}") from None
        return self[self._cursor - 1]

    def skip_past(self):
        """Makes `expect` look only at what comes from now on."""
        self._cursor = len(self)
