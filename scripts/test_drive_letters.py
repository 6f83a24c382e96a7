#!/usr/bin/env python3
"""Drive letters for the tests, from one allocator: the back-end tests (C++
inside Wine, through run_host_program), the oracles (imported) and the page
tests (node, execFileSync) all take their letters here.

A letter is claimed by a file <build>/wine/letters/<L> made under a lock,
holding the holder's host pid and its start time; a claim whose holder has
ended is taken over, its links removed first. Letters the prefix has of its
own (c:, any dosdevices entry that no claim explains) are never handed out.

Unmapping waits out Wine's drive cache before the folder may go. Each Wine
process keeps the device and inode of every drive's root and reads them
again only once time() has moved on to another second, so for up to a
second after a link is removed a process still takes a folder with the old
root's inode for that drive's root. A folder deleted sooner gives its inode
to the next folder another test makes, which then resolves as "X:\\".

  test_drive_letters.py claim <build> --holder PID [--count N] [--wait S]
                                      [--map FOLDER [DEVICE]] [--out FILE]
  test_drive_letters.py unmap <build> <L>... [--release] [--unlinked]
  test_drive_letters.py release <build> <L>...
claim prints the letters (upper case, one a line) and exits 3 when none
came free within the wait.
"""
import argparse
import fcntl
import math
import os
import sys
import time

# Letters the tests have always mapped. Kept out: A: and B: (the benchmarks'
# drive), C:, D: (the tests' stock "other drive" in texts), I:, N: and W:
# (tests count on them staying unmapped) and Z: (the host's / in a new prefix).
POOL = "EFGHJKLMOPQRSTUVXY"


class NoFreeLetter(RuntimeError):
    pass


def _dosdevices(build):
    return os.path.join(os.path.abspath(build), "wine", "prefix", "dosdevices")


def _claims(build):
    return os.path.join(os.path.abspath(build), "wine", "letters")


def _links(build, letter):
    base = os.path.join(_dosdevices(build), letter.lower() + ":")
    return base, base + ":"


def _start_time(pid):
    """The process's start time in clock ticks since boot, None when there is no such process."""
    try:
        with open(f"/proc/{int(pid)}/stat") as f:
            stat = f.read()
    except (OSError, ValueError):
        return None
    return stat[stat.rindex(")") + 2:].split()[19]


def _holder_alive(record):
    parts = record.split()
    if len(parts) != 2:
        return False
    return _start_time(parts[0]) == parts[1]


def settle(removed_at):
    """Waits until no Wine process can still hold a root that was unlinked at
    `removed_at`: every cache filled before then is stale once time() leaves
    that second. One more second is the margin for a call that read the cache
    just before and is still working with its answer on a busy machine, and
    for time() being the coarse clock, a tick behind."""
    until = math.floor(removed_at) + 2
    while (left := until - time.time()) > 0:
        time.sleep(left)


def _remove_links(build, letter):
    removed = False
    for link in _links(build, letter):
        if os.path.lexists(link):
            os.remove(link)
            removed = True
    return removed


def _try_claim(build, record, count):
    """Under the lock: the claimed letters (all `count` or none) and which of them were taken over."""
    claims = _claims(build)
    os.makedirs(claims, exist_ok=True)
    with open(os.path.join(claims, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        free, stale = [], []
        for letter in POOL:
            path = os.path.join(claims, letter)
            try:
                with open(path) as f:
                    held = f.read()
            except FileNotFoundError:
                held = None
            if held is not None:
                if _holder_alive(held):
                    continue
                stale.append(letter)
            elif any(os.path.lexists(link) for link in _links(build, letter)):
                continue  # the prefix's own
            free.append(letter)
            if len(free) == count:
                break
        if len(free) < count:
            return [], []
        for letter in free:
            with open(os.path.join(claims, letter), "w") as f:
                f.write(record)
        return free, [s for s in stale if s in free]


def claim(build, holder, count=1, wait=120.0):
    """`count` letters held for the process `holder` until released or until
    it ends; waits up to `wait` seconds for them to come free."""
    start = _start_time(holder)
    if start is None:
        raise ValueError(f"no process {holder} to hold a drive letter")
    record = f"{holder} {start}\n"
    deadline = time.monotonic() + wait
    while True:
        got, stale = _try_claim(build, record, count)
        if got:
            # A holder that ended may have left its mapping behind.
            if any([_remove_links(build, letter) for letter in stale]):
                settle(time.time())
            return got
        if time.monotonic() >= deadline:
            raise NoFreeLetter(f"no {count} free drive letter(s) among {POOL} after {wait:.0f} s")
        time.sleep(0.25)


def map_drive(build, letter, folder, device=None):
    """Maps a claimed letter to `folder` (and its raw device to the image `device`)
    by links in dosdevices. A letter that led elsewhere is unmapped first."""
    want = [os.path.abspath(folder), os.path.abspath(device) if device else None]
    have = [os.readlink(link) if os.path.islink(link) else None for link in _links(build, letter)]
    if have[0] is not None and have[0] != want[0]:
        unmap(build, letter)
    for link, target, old in zip(_links(build, letter), want, have):
        if old == target and os.path.lexists(link):
            continue
        if os.path.lexists(link):
            os.remove(link)
        if target:
            os.symlink(target, link)


def unmap(build, *letters, unlinked=False):
    """Removes the letters' links and waits out Wine's drive cache: only then
    may their folders be deleted or the letters released. `unlinked`: the
    caller removed them another way (the mount manager) just before."""
    if any([_remove_links(build, letter) for letter in letters]) or unlinked:
        settle(time.time())


def release(build, *letters):
    for letter in letters:
        try:
            os.remove(os.path.join(_claims(build), letter.upper()))
        except FileNotFoundError:
            pass


def main(argv):
    parser = argparse.ArgumentParser(description="Drive letters for the tests.")
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("claim")
    c.add_argument("build")
    c.add_argument("--holder", type=int, required=True)
    c.add_argument("--count", type=int, default=1)
    c.add_argument("--wait", type=float, default=120.0)
    c.add_argument("--map", nargs="+", metavar=("FOLDER", "DEVICE"))
    c.add_argument("--out")
    u = sub.add_parser("unmap")
    u.add_argument("build")
    u.add_argument("letters", nargs="+")
    u.add_argument("--release", action="store_true")
    u.add_argument("--unlinked", action="store_true")
    r = sub.add_parser("release")
    r.add_argument("build")
    r.add_argument("letters", nargs="+")
    args = parser.parse_args(argv)

    if args.command == "claim":
        try:
            letters = claim(args.build, args.holder, args.count, args.wait)
        except NoFreeLetter as e:
            print(e, file=sys.stderr)
            return 3
        except ValueError as e:
            print(e, file=sys.stderr)
            return 2
        if args.map:
            map_drive(args.build, letters[0], *args.map[:2])
        text = "".join(letter + "\n" for letter in letters)
        if args.out:
            with open(args.out + ".tmp", "w") as f:
                f.write(text)
            os.replace(args.out + ".tmp", args.out)
        sys.stdout.write(text)
    elif args.command == "unmap":
        unmap(args.build, *args.letters, unlinked=args.unlinked)
        if args.release:
            release(args.build, *args.letters)
    else:
        release(args.build, *args.letters)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
