"""Runs a measurement on a device of its own."""

import os
import pickle
import tempfile

from rig import Rig, namespaces


class Measurement:
    """Starts `measure(rig, *arguments)` at once; `result` waits for it."""

    def __init__(self, measure, *arguments):
        self._name = measure.__name__
        self._channel = tempfile.TemporaryFile()

        def body():
            pickle.dump(measure(Rig(), *arguments), self._channel)
            self._channel.flush()

        self._process = namespaces.start_isolated(body)

    def result(self):
        if os.waitpid(self._process, 0)[1] != 0:
            raise SystemExit(f"bench: measuring {self._name} failed")
        self._channel.seek(0)
        return pickle.load(self._channel)
