#!/usr/bin/env python3
"""The junction the folder move makes, checked by an outside reader.

Wine cannot make junctions, so the reparse buffer that platform/junctions
builds for a plain, a non-ASCII and a 200-character target is written into
an mkntfs image through an ntfs-3g mount (setfattr on a folder). After a
remount ntfs-3g must show each folder as a link whose readlink names the
target in its own translation (<mount>/.NTFS-3G/<target with "/">), the
bytes read back must be those written, Python's own decoding of the buffer
must agree, and the program's read-back of the bytes from the image must
name the same target."""
import os
import stat
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hotspot"))
from oracle_common import Prefix, mounted, ntfs_tools_missing, report, tool  # noqa: E402

ATTR = "system.ntfs_reparse_data"


def long_target():
    path = "E:\\Archive"
    n = 0
    while len(path) < 190:
        path += f"\\level{n:02d}"
        n += 1
    return (path + "\\" + "x" * 200)[:200]


TARGETS = ["D:\\Moved\\Documents", "D:\\迁移\\Ünïcødé Σς 文件夹 😀", long_target()]


def decode(data):
    """The mount-point buffer as the file-system documentation lays it out."""
    tag, length, _ = struct.unpack_from("<IHH", data, 0)
    sub_off, sub_len, print_off, print_len = struct.unpack_from("<HHHH", data, 8)
    names = data[16:8 + length]
    return {
        "tag": tag,
        "length_fits": 8 + length == len(data),
        "substitute": names[sub_off:sub_off + sub_len].decode("utf-16-le"),
        "print": names[print_off:print_off + print_len].decode("utf-16-le"),
        "terminated": names[sub_off + sub_len:sub_off + sub_len + 2] == b"\0\0"
        and names[print_off + print_len:print_off + print_len + 2] == b"\0\0",
    }


def write_links(mount, buffers):
    for i, data in enumerate(buffers):
        folder = os.path.join(mount, f"link{i}")
        os.mkdir(folder)
        subprocess.run([tool("setfattr"), "-n", ATTR, "-v", "0x" + data.hex(), folder], check=True)


def read_links(mount, count):
    seen = []
    for i in range(count):
        folder = os.path.join(mount, f"link{i}")
        mode = os.lstat(folder).st_mode
        data = subprocess.run([tool("getfattr"), "-h", "--only-values", "-n", ATTR, folder], check=True,
                              capture_output=True).stdout
        seen.append({"is_link": stat.S_ISLNK(mode), "readlink": os.readlink(folder) if stat.S_ISLNK(mode) else None,
                     "data": data})
    return seen


def main():
    prefix = Prefix(*sys.argv[1:3])
    work = prefix.work_dir("junction_oracle")
    failures = []
    missing = ntfs_tools_missing("setfattr", "getfattr")
    if missing:
        failures.append(missing)
        return report(failures, work)
    if len(TARGETS[2]) != 200:
        failures.append(f"the long target has {len(TARGETS[2])} characters")

    built = prefix.run("build", *(t.encode("utf-8").hex() for t in TARGETS))["ok"]
    buffers = []
    for target, hexed in zip(TARGETS, built):
        if hexed is None:
            failures.append(f"{target!r}: no buffer built")
            continue
        data = bytes.fromhex(hexed)
        buffers.append(data)
        got = decode(data)
        want = {"tag": 0xA0000003, "length_fits": True, "substitute": "\\??\\" + target, "print": target,
                "terminated": True}
        if got != want:
            failures.append(f"{target!r}: buffer decodes as {got}")
    if len(buffers) != len(TARGETS):
        return report(failures, work)

    image, mount = os.path.join(work, "j.img"), os.path.join(work, "mnt")
    with open(image, "wb") as f:
        f.truncate(16 << 20)
    subprocess.run([tool("mkntfs"), "-Q", "-F", "-q", image], check=True, capture_output=True)
    mounted(image, mount, lambda m: write_links(m, buffers))
    seen = mounted(image, mount, lambda m: read_links(m, len(buffers)))
    for target, data, s in zip(TARGETS, buffers, seen):
        want = os.path.join(mount, ".NTFS-3G", target.replace("\\", "/"))
        if not s["is_link"] or s["readlink"] != want:
            failures.append(f"{target!r}: ntfs-3g shows link={s['is_link']} -> {s['readlink']!r}, want {want!r}")
        if s["data"] != data:
            failures.append(f"{target!r}: the image holds {s['data'].hex()}, written {data.hex()}")

    # The program's reading of the bytes from the image, and of two that are not junctions.
    symlink = bytearray(seen[0]["data"])
    symlink[0:4] = struct.pack("<I", 0xA000000C)
    cut = seen[0]["data"][:-6]
    parsed = prefix.run("parse", *(s["data"].hex() for s in seen), bytes(symlink).hex(), cut.hex())["ok"]
    if parsed != TARGETS + [None, None]:
        failures.append(f"the program reads {parsed}, want {TARGETS + [None, None]}")
    print(f"{len(TARGETS)} junctions written through ntfs-3g and read back")
    return report(failures, work)


if __name__ == "__main__":
    sys.exit(main())
