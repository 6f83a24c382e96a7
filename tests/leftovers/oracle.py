#!/usr/bin/env python3
"""oracle.py <folder>: the expected name forms and the whitelist files of
the leftover tests, written before the test program runs.

normalize_app_name and the name tokens come from Python's own str.lower,
re's Unicode \\d and the White_Space and Alphabetic properties of the
Unicode data the build reads (PropList.txt, DerivedCoreProperties.txt)."""
import json
import pathlib
import re
import sys
import unicodedata

UCD = pathlib.Path("/usr/share/unicode")


def property_set(file, name):
    out = set()
    for line in (UCD / file).read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        codes, prop = [p.strip() for p in line.split(";")[:2]]
        if prop != name:
            continue
        lo, _, hi = codes.partition("..")
        for c in range(int(lo, 16), int(hi or lo, 16) + 1):
            out.add(c)
    return out


WHITE = property_set("PropList.txt", "White_Space")
ALPHA = property_set("DerivedCoreProperties.txt", "Alphabetic")
VERSION = re.compile(r"v?\d+(\.\d+){1,3}")
GENERIC = set(
    "app apps application applications desktop client service services updater update updates setup installer "
    "install uninstall helper launcher runtime editor viewer player manager studio suite tools tool utils utility "
    "common shared system program programs files folder cache data config settings user current version bin lib "
    "node electron chromium portable windows x64 x86 win32 win64 preview beta alpha nightly".split()
)


def normalize(name):
    text = name.lower().replace("(", " ").replace(")", " ")
    words, word = [], ""
    for ch in text:
        if ord(ch) in WHITE:
            if word:
                words.append(word)
            word = ""
        else:
            word += ch
    if word:
        words.append(word)
    return " ".join(w for w in words if not VERSION.fullmatch(w))


def token_char(ch):
    if ord(ch) < 0x80:
        return ch.isascii() and ch.isalnum()
    return ord(ch) in ALPHA or unicodedata.category(ch) in ("Nd", "Nl", "No")


def tokens(lower):
    out, run = set(), ""
    for ch in lower + " ":
        if token_char(ch):
            run += ch
            continue
        if run and len(run.encode()) >= 4 and run not in GENERIC and not (run.isascii() and run.isdigit()):
            out.add(run)
        run = ""
    return sorted(out)


NAMES = [
    "WeChat (3.9.12)", "7-Zip 23.01 (x64)", "Foo  Bar", "1.2.3", "App (Beta)", "v12 Tool", "Tool v1.2",
    "Tool 1.2.3.4.5", "İstanbul Çay Editor", "ΟΔΟΣ ΣΟΦΟΣ", "微信 开发者工具", "Ａｃｍｅ\u3000Ｐｈｏｔｏ",
    "数学𝟙.𝟚 Suite", "Tool \u0661.\u0662", "x\u00a0y\u2003z", "Acme_Photo-Editor 2024", "Straße Ⅻ",
    "हिन्दी Player", "日本語ソフト", "\u1680Lead\u205fTrail\u3000", "v\u0967.\u0968.\u0969", "x\u001cy 1.0",
]

out = pathlib.Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
cases = [{"name": n, "normalized": normalize(n), "tokens": tokens(n.lower())} for n in NAMES]
(out / "names.json").write_text(json.dumps(cases, ensure_ascii=False), encoding="utf-8")

kept = "C:\\ProgramData\\MarsolinLeftoverT-Kept"
parent_kept = "C:\\ProgramData\\MarsolinLeftoverT-Parent\\Keep"
good = {"version": 1, "entries": [{"path": kept, "addedAt": "2026-01-02T03:04:05+00:00"},
                                  {"path": parent_kept, "addedAt": "2026-01-02T03:04:05+00:00"}]}
wl = out / "whitelists"
wl.mkdir(exist_ok=True)
(wl / "good.json").write_text(json.dumps(good, indent=2, ensure_ascii=False), encoding="utf-8")
(wl / "trailing.json").write_text(json.dumps(good) + "\n x", encoding="utf-8")
(wl / "no_added_at.json").write_text(json.dumps({"version": 1, "entries": [{"path": kept}]}), encoding="utf-8")
# json.dumps cannot repeat a key: the repetition is written by hand.
(wl / "repeated_key.json").write_text(
    '{"version": 1, "entries": [{"path": %s, "path": %s, "addedAt": "2026-01-02T03:04:05+00:00"}]}'
    % (json.dumps(kept), json.dumps(kept)), encoding="utf-8")

# The installed-program map's keys and tokens of names in several scripts:
# the install folder's own name lower-cased, the tokens of the normalised name.
MAP_NAMES = ["İstanbul Çay Yazılım", "ΟΔΟΣ ΣΟΦΟΣ", "微信开发者工具 2.0", "𝐀𝐜𝐦𝐞 Tool𐐀𐐁 Ünïcode", "Straße Ⅻ Edition",
             "ǅemal Ǉubljana", "ＡＢＣＤ Ｆｕｌｌ"]
(out / "map_names.json").write_text(json.dumps(
    [{"name": n, "key": n.lower(), "tokens": tokens(normalize(n))} for n in MAP_NAMES], ensure_ascii=False),
    encoding="utf-8")
