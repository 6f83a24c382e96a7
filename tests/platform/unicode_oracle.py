#!/usr/bin/env python3
"""Checks the program's Unicode lower-casing and character classes against
Python's own (str.lower, str.isalpha, str.isdecimal, unicodedata), code point
by code point and on strings where the final sigma depends on its neighbours.

  unicode_oracle.py <wine-run.sh> <build dir> <unicode_probe.exe> [ucd folder]

Python's Unicode version may differ from the tables': code points assigned
only in the newer of the two are left out and counted (DerivedAge tells which)."""
import os
import random
import sys
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from probe_run import run_probe  # noqa: E402

UCD = sys.argv[4] if len(sys.argv) > 4 else "/usr/share/unicode"


def ranges_of(file_name, wanted):
    out = {}
    for line in open(f"{UCD}/{file_name}", encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        span, value = [x.strip() for x in line.split(";")[:2]]
        if wanted is not None and value != wanted:
            continue
        a, _, b = span.partition("..")
        for c in range(int(a, 16), int(b or a, 16) + 1):
            out[c] = value
    return out


def version_tuple(text):
    return tuple(int(x) for x in text.split("."))


def probe(runner, build, exe, mode, text=None):
    # Whole output: every code point but the surrogates after the version
    # line, or one answer per line given.
    if mode == "dump":
        def complete(proc):
            lines = proc.stdout.splitlines()
            return len(lines) == 0x110000 - 0x800 + 1 and lines[0].startswith("version ")
    else:
        def complete(proc):
            return len(proc.stdout.splitlines()) == text.count("\n")
    proc = run_probe(f"unicode_probe {mode}", [runner, build, exe, mode], complete, input=text,
                     capture_output=True, text=True, encoding="utf-8", timeout=600)
    if proc.returncode != 0:
        sys.exit(f"probe {mode} failed ({proc.returncode}): {proc.stderr}")
    return proc.stdout.splitlines()


def expected_classes(c):
    ch = chr(c)
    cat = unicodedata.category(ch)
    alpha = ch.isalpha() or cat == "Nl" or c in OTHER_ALPHABETIC
    flags = ("A" if alpha else "") + ("N" if cat in ("Nd", "Nl", "No") else "") + ("D" if ch.isdecimal() else "")
    return flags or "-"


def check_code_points(lines):
    tables = lines[0].split()[1]
    newest_both = min(version_tuple(tables), version_tuple(unicodedata.unidata_version))
    print(f"tables: Unicode {tables}; Python: Unicode {unicodedata.unidata_version}")
    bad, skipped, seen = [], 0, 0
    for line in lines[1:]:
        cp_text, lowered, flags = line.split(" ")
        c = int(cp_text, 16)
        seen += 1
        if c in AGE and version_tuple(AGE[c]) > newest_both:
            skipped += 1
            continue
        want_lower = ",".join(f"{ord(x):X}" for x in chr(c).lower())
        want_flags = expected_classes(c)
        if lowered != want_lower or flags != want_flags:
            bad.append(f"U+{c:04X}: got {lowered} {flags}, expected {want_lower} {want_flags}")
    if seen != 0x110000 - 0x800:
        bad.append(f"{seen} code points dumped, expected {0x110000 - 0x800}")
    return bad, skipped, seen


def sample_strings(rng):
    cases = ["ΟΔΟΣ", "Σ", "ΑΣ", "ΑΣ'", "ΑΣ'Β", "Α'Σ", "ΣΑ", "Α Σ", "ΑΣ\u0301", "ΑΣ\u0301Β", "\u02b0Σ", "ΑΣ\u02b0",
             "Σ.Σ", "ΑΣΣ", "ΑΣ\u00adΣ", "İSTANBUL", "ǅUNGLA", "ẞ", "ⅫΣ", "Ⓐ", "\U00010400Σ", "C:\\USERS\\ΔΗΜΟΣ\\Ä",
             "", "abc", "ΑΣ1", "1Σ", "ΑΣ\U0001F600"]
    pool = ("AaZz09 '.:_\\-ΑΒΓΣσςİıIiẞßǅǄǆ\u0301\u00ad\u02b0\u0345ⅫⅻⒶⓐ\U00010400\U00010428中文ÄÖÜ"
            "\U0001F600\u0130\u1E9E\u2126\u212A\u212B\uFF21")
    pool = [ch for ch in pool if unicodedata.category(ch) != "Cn"]
    for _ in range(4000):
        cases.append("".join(rng.choice(pool) for _ in range(rng.randint(1, 10))))
    return cases


def check_strings(runner, build, exe):
    seed = random.randrange(2 ** 32)
    print(f"seed {seed}")
    cases = sample_strings(random.Random(seed))
    got = probe(runner, build, exe, "lines", "".join(s.encode("utf-8").hex() + "\n" for s in cases))
    if len(got) != len(cases):
        return [f"{len(got)} answers for {len(cases)} strings"]
    bad = []
    for s, line in zip(cases, got):
        narrow, wide = (bytes.fromhex(x).decode("utf-8") for x in (line.split(" ") + [""])[:2])
        if narrow != s.lower() or wide != s.lower():
            bad.append(f"{s!r}: got {narrow!r} / {wide!r}, expected {s.lower()!r}")
    return bad


def main():
    runner, build, exe = sys.argv[1:4]
    bad, skipped, seen = check_code_points(probe(runner, build, exe, "dump"))
    print(f"{seen} code points compared, {skipped} left out as newer than one side's Unicode version")
    bad += check_strings(runner, build, exe)
    for line in bad[:30]:
        print(line)
    print(f"{len(bad)} differences")
    return 1 if bad else 0


AGE = ranges_of("DerivedAge.txt", None)
OTHER_ALPHABETIC = set(ranges_of("PropList.txt", "Other_Alphabetic"))

if __name__ == "__main__":
    sys.exit(main())
