"""A DNS-SD browser on the peers' side: Avahi's own avahi-browse, through a daemon of the peers'."""

import re

from rig.waiting import wait_for


class Browser:
    def __init__(self, rig):
        self._rig, self._env = rig, rig.start_peer_avahi()

    def records(self, kind):
        """Each service of a type that the peers' daemon knows now, by name: its TXT record, its port under "port"."""
        listing = self._rig.run_peer("avahi-browse", "--resolve", "--terminate", "--parsable", kind, env=self._env)
        records = {}
        for row in (line.split(";", 9) for line in listing.stdout.splitlines() if line.startswith("=")):
            name = re.sub(r"\\(\d{3})", lambda code: chr(int(code[1])), row[3])
            records[name] = dict(re.findall(r'"([^=]*)=([^"]*)"', row[9]), port=int(row[8]))
        return records

    def wait_for(self, kind, name, **wanted):
        """The TXT record of a service, and its port under "port", once they hold what is wanted."""

        def found():
            record = self.records(kind).get(name)
            if record and wanted.items() <= record.items():
                return record

        return wait_for(found, f"{name} as {kind} with {wanted}")

    def wait_for_names(self, kind, names):
        """Until the services of a type are just these."""
        wait_for(lambda: set(self.records(kind)) == set(names), f"only {sorted(names)} as {kind}")
