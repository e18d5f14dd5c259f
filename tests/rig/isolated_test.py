"""Runs one pytest item, fixtures and all, in namespaces of its own, and brings its reports back."""

import os
import pickle
import signal
import tempfile

import pytest
from _pytest.runner import runtestprotocol

from .namespaces import start_isolated
from .paths import LOGS

_LOG_TAIL = 12_000
_TEARDOWN_SECONDS = 60


def _run_with_logs(item, deadline):
    def overdue(*_):
        # The default action ends a scenario that is stuck where no exception reaches it.
        signal.signal(signal.SIGALRM, signal.SIG_DFL)
        signal.alarm(_TEARDOWN_SECONDS)
        raise TimeoutError(f"the scenario took more than {deadline} s")

    signal.signal(signal.SIGALRM, overdue)
    signal.alarm(deadline)
    # The outer temporary directory is hidden here.
    item.config._tmp_path_factory._basetemp = item.config._tmp_path_factory._given_basetemp = None

    reports = runtestprotocol(item, log=False)
    if failed := next((report for report in reports if report.failed), None):
        for log in sorted(LOGS.iterdir()):
            if text := log.read_text(errors="replace")[-_LOG_TAIL:]:
                failed.sections.append((log.name, text))
    return [item.config.hook.pytest_report_to_serializable(config=item.config, report=r) for r in reports]


def run_isolated(item, deadline):
    with tempfile.TemporaryFile() as channel:

        def scenario():
            pickle.dump(_run_with_logs(item, deadline), channel)
            channel.flush()

        status = os.waitstatus_to_exitcode(os.waitpid(start_isolated(scenario), 0)[1])
        if status != 0:
            why = f"the scenario's process ended with status {status} (it needs root; 142 is its deadline)"
            return [pytest.TestReport(item.nodeid, item.location, {}, "failed", why, "call")]
        channel.seek(0)
        hook = item.config.hook
        return [hook.pytest_report_from_serializable(config=item.config, data=d) for d in pickle.load(channel)]
