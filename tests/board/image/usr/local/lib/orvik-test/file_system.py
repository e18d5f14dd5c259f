"""What the board's root file system holds, to tell what an installation and a purge left behind.

    file_system.py record >LIST     each entry: path, kind, mode and owner, and a file's size, time and digest
    file_system.py compare LIST [FOLDER...]
                                    prints each entry that was added, removed or changed since, one to a line,
                                    but for those below the folders named

Only the root file system is walked. A directory's time changes with what goes in and out of it, and a file's time
with a rewrite of the same bytes, as the linker's cache at each trigger, so only a digest tells a file changed. What
the system changes by running at all is left out: its logs and journal, the package manager's own records and
caches, the seed of its random numbers, and root's shell history."""

import hashlib
import json
import os
import stat
import sys

SYSTEMS_OWN = [
    "/tmp", "/var/tmp", "/mnt", "/root/.bash_history", "/root/.python_history", "/var/lib/systemd/random-seed",
    "/var/lib/systemd/timers", "/var/lib/logrotate", "/var/log/journal", "/var/log/apt", "/var/log/dpkg.log",
    "/var/log/alternatives.log", "/var/log/wtmp", "/var/log/btmp", "/var/log/lastlog", "/var/lib/dpkg",
    "/var/lib/apt", "/var/cache/apt", "/var/cache/debconf", "/var/cache/ldconfig", "/var/cache/man",
    "/usr/local/lib/orvik-test/before-installation",
]


def digest(path):
    sha = hashlib.sha256()
    with open(path, "rb") as file:
        while chunk := file.read(1 << 20):
            sha.update(chunk)
    return sha.hexdigest()


def entries(hashed=lambda path, size, mtime: True):
    """Path -> [kind, mode, uid, gid, size, mtime, target or digest]; `hashed` says which files get a digest."""
    device = os.lstat("/").st_dev
    found = {}
    for folder, folders, files in os.walk("/"):
        for name in sorted(folders) + sorted(files):
            path = os.path.join(folder, name)
            try:
                info = None if path in SYSTEMS_OWN else os.lstat(path)
            except FileNotFoundError:  # gone while the folder was read
                info = None
            if info is None or info.st_dev != device:
                if name in folders:
                    folders.remove(name)
                continue
            entry = [stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid]
            if stat.S_ISLNK(info.st_mode):
                entry += [0, 0, os.readlink(path)]
            elif stat.S_ISREG(info.st_mode):
                size, mtime = info.st_size, info.st_mtime_ns
                entry += [size, mtime, digest(path) if hashed(path, size, mtime) else None]
            else:
                entry += [0, 0, None]
            found[path] = entry
    return found


def systems_own(path):
    return any(path == own or path.startswith(f"{own}/") for own in SYSTEMS_OWN)


def described(entry):
    kind, mode, uid, gid, size, _, target_or_digest = entry
    return f"{stat.filemode(kind | mode)} {uid}:{gid} {size} {target_or_digest or ''}".strip()


def compare(listed):
    before = {path: entry for path, entry in json.loads(listed).items() if not systems_own(path)}
    # A file of the same size and time is taken to be the same: only the others are read again.
    now = entries(lambda path, size, mtime: path not in before or before[path][4:6] != [size, mtime])
    for path in sorted(before.keys() - now.keys()):
        print(f"removed {path}")
    for path in sorted(now.keys() - before.keys()):
        print(f"added {path}")
    for path in sorted(before.keys() & now.keys()):
        old, new = before[path], now[path]
        same_content = new[6] is None or old[6] == new[6]
        if old[:4] != new[:4] or old[4] != new[4] or not same_content:
            print(f"changed {path}: {described(old)} -> {described(new)}")


if __name__ == "__main__":
    if sys.argv[1:] == ["record"]:
        json.dump(entries(), sys.stdout)
    elif sys.argv[1:2] == ["compare"]:
        SYSTEMS_OWN += sys.argv[3:]
        with open(sys.argv[2]) as listed:
            compare(listed.read())
    else:
        sys.exit(__doc__)
