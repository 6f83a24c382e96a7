#!/usr/bin/env python3
"""Checks how tool output is decoded (decode_console_output) against Python's
codecs, under two Wine locales: C.UTF-8 (OEM code page 437) and zh_CN.UTF-8
(OEM code page 936, GBK), so the OEM step is seen to follow the code page.

  console_decoding_oracle.py <wine-run.sh> <build dir> <unicode_probe.exe>

The expectation is worked out here from the decoding rules, each decoding done
by a Python codec: a byte-order mark, else the zero-byte pattern of UTF-16,
else UTF-8 when valid, else the OEM code page. Cases whose OEM bytes Python
itself cannot decode strictly are left out under that locale."""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from probe_run import run_probe  # noqa: E402

LOCALES = [("C.UTF-8", 437, "cp437"), ("zh_CN.UTF-8", 936, "gbk")]
SEED = 29


def utf16(data, big_endian):
    return data.decode("utf-16-be" if big_endian else "utf-16-le", "replace")


def expected(data, oem_codec):
    if not data:
        return ""
    if data[:2] == b"\xff\xfe":
        return utf16(data[2:len(data) - len(data) % 2], False)
    if data[:2] == b"\xfe\xff":
        return utf16(data[2:len(data) - len(data) % 2], True)
    if len(data) >= 4 and len(data) % 2 == 0:
        even = sum(1 for i in range(0, len(data), 2) if data[i] == 0)
        odd = sum(1 for i in range(1, len(data), 2) if data[i] == 0)
        eighth = len(data) // 8
        if even < odd and odd >= eighth:
            return utf16(data, False)
        if even >= eighth and odd < even:
            return utf16(data, True)
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        pass
    try:
        return data.decode(oem_codec)
    except UnicodeDecodeError:
        return None


def gbk_char(rng):
    while True:
        try:
            return bytes([rng.randint(0xB0, 0xF7), rng.randint(0xA1, 0xFE)]).decode("gbk")
        except UnicodeDecodeError:
            continue


def random_text(rng):
    pools = [
        lambda: chr(rng.randint(0x20, 0x7E)),
        lambda: chr(rng.randint(0xC0, 0xFF)),
        lambda: gbk_char(rng),
        lambda: rng.choice(["\U0001F600", "\u00A0", "\r\n", "\t"]),
    ]
    return "".join(rng.choice(pools)() for _ in range(rng.randint(1, 40)))


def fixed_cases():
    text = "Published Name: oem12.inf 驱动程序包 😀"
    return [
        b"",
        b"\xff\xfe" + text.encode("utf-16-le"),
        b"\xfe\xff" + text.encode("utf-16-be"),
        b"\xff\xfe" + text.encode("utf-16-le") + b"A",  # a trailing odd byte
        b"\xff\xfe",
        b"\xff\xfe\x00\xd8A\x00",  # an unpaired high surrogate
        b"\xfe\xff\xdc\x00\x00A",  # an unpaired low surrogate
        "Driver 驱动".encode("utf-16-le"),
        "Driver 驱动".encode("utf-16-be"),
        b"A\x00B\x00",
        b"\x00A\x00B",
        b"A",
        b"A\x00B",  # odd: never UTF-16 without a mark
        text.encode("utf-8"),
        b"\x82\xa0 drivers",  # "éá" in 437, one character in 936
        "已删除驱动程序包".encode("gbk"),
        "Pilote supprimé: ░▒▓ ÇüéâäàåçêëèïîìÄÅ".encode("cp437"),
        bytes(range(1, 256)),
        b"\xc7\xfd",  # valid GBK, an invalid UTF-8 start
    ]


def random_cases(rng, count):
    out = []
    for _ in range(count):
        kind = rng.randrange(6)
        text = random_text(rng)
        if kind == 0:
            data = rng.choice([b"\xff\xfe", b""]) + text.encode("utf-16-le")
        elif kind == 1:
            data = rng.choice([b"\xfe\xff", b""]) + text.encode("utf-16-be")
        elif kind == 2:
            data = text.encode("utf-8")
        elif kind == 3:
            data = text.encode("gbk", "ignore")
        elif kind == 4:
            data = bytes(rng.randint(1, 255) for _ in range(rng.randint(1, 40)))
        else:
            data = text.encode("cp437", "ignore")
        if rng.random() < 0.2:
            data += bytes([rng.randint(0, 255)])  # odd lengths
        out.append(data)
    return out


def run(runner, build, exe, locale, cases):
    env = dict(os.environ, LANG=locale, LC_ALL=locale)
    stdin = "".join(c.hex() + "\n" for c in cases)

    def complete(proc):
        lines = proc.stdout.splitlines()
        return len(lines) == len(cases) + 1 and lines[0].startswith("codepages ")

    proc = run_probe(f"unicode_probe console under {locale}", [runner, build, exe, "console"], complete,
                     input=stdin, capture_output=True, text=True, env=env, timeout=600)
    if proc.returncode != 0:
        sys.exit(f"probe under {locale} failed ({proc.returncode}): {proc.stderr}")
    return proc.stdout.splitlines()


def main():
    runner, build, exe = sys.argv[1:4]
    rng = random.Random(SEED)
    cases = fixed_cases() + random_cases(rng, 600)
    failures = 0
    for locale, code_page, codec in LOCALES:
        lines = run(runner, build, exe, locale, cases)
        if lines[0] != f"codepages {code_page} {lines[0].split()[-1]}" or len(lines) != len(cases) + 1:
            sys.exit(f"{locale}: Wine gave '{lines[0]}' and {len(lines) - 1} answers for {len(cases)} cases")
        checked = skipped = 0
        for data, got_hex in zip(cases, lines[1:]):
            want = expected(data, codec)
            if want is None:
                skipped += 1
                continue
            checked += 1
            got = bytes.fromhex(got_hex).decode("utf-8", "surrogateescape")
            if got != want:
                failures += 1
                if failures <= 20:
                    print(f"{locale}: {data.hex()} -> {got!r}, expected {want!r}")
        print(f"{locale} ({lines[0]}): {checked} cases checked, {skipped} left out (not strict {codec})")
    if failures:
        sys.exit(f"{failures} decodings differ from Python's codecs")


if __name__ == "__main__":
    main()
