"""A program that the rig started, with its output kept in a log."""

import os
import re
import signal
import subprocess

from .waiting import TIMEOUT, wait_for

_SANITIZER_REPORT = re.compile(r"(ERROR|WARNING): \w+Sanitizer|: runtime error: ")


class Program:
    def __init__(self, command, log_path, env, stop_signal, journal=False, **popen_arguments):
        self.name = log_path.stem
        self.log_path = log_path
        self._stop_signal = stop_signal
        self._end_expected = False
        self._before_expected_end = []
        popen_arguments.setdefault("stdin", subprocess.DEVNULL)
        with open(log_path, "ab") as log:
            if journal:
                stream = os.fstat(log.fileno())
                env = {**env, "JOURNAL_STREAM": f"{stream.st_dev}:{stream.st_ino}"}
            popen_arguments.setdefault("stdout", log)
            self.process = subprocess.Popen(command, env=env, stderr=log, start_new_session=True, **popen_arguments)
        self.pid = self.process.pid

    @property
    def log(self):
        return self.log_path.read_text(errors="replace")

    @property
    def running(self):
        return self.process.poll() is None

    def wait_until(self, probe, what, timeout=TIMEOUT):
        """Like wait_for, but gives up as soon as the program has ended."""

        def probe_while_running():
            was_running = self.running
            if not (result := probe()) and not was_running:
                raise RuntimeError(f"{self.name} ended with status {self.process.returncode} before {what}")
            return result

        return wait_for(probe_while_running, f"{what} of {self.name}", timeout)

    def wait_for_log(self, text, count=1, timeout=TIMEOUT):
        self.wait_until(lambda: self.log.count(text) >= count, f"the log line {text!r}", timeout)

    def signal(self, number):
        self.process.send_signal(number)

    def wait(self, timeout=TIMEOUT):
        """Waits for an end that the scenario expects, and returns the status for it to judge."""
        self._expect_end()
        return self.process.wait(timeout)

    def _expect_end(self):
        if not self._end_expected:
            for callback in self._before_expected_end:
                callback()
        self._end_expected = True

    def before_expected_end(self, callback):
        """Calls `callback` once, as the scenario first stops or awaits the program's end."""
        self._before_expected_end.append(callback)

    @property
    def end_expected(self):
        return self._end_expected

    def stop(self, number=None):
        self._expect_end()
        self.signal(number or self._stop_signal)
        self.signal(signal.SIGCONT)
        return self.wait()

    def kill(self):
        return self.stop(signal.SIGKILL)

    def shut_down(self):
        """Stops the program if need be, and returns what was wrong with its life or its end."""
        faults = []
        if self.running:
            try:
                if (status := self.stop()) < 0 and status != -self._stop_signal:
                    faults.append(f"{self.name} died of signal {-status} while stopping")
            except subprocess.TimeoutExpired:
                os.killpg(self.pid, signal.SIGKILL)
                faults.append(f"{self.name} did not stop on {self._stop_signal.name}")
        elif not self._end_expected and self.process.returncode != 0:
            faults.append(f"{self.name} ended by itself with status {self.process.returncode}")
        if _SANITIZER_REPORT.search(self.log):
            faults.append(f"{self.name} tripped a sanitizer")
        return faults
