#!/usr/bin/env python3
"""check_answers.py <folder>: reads the answers the tests wrote with
Python's json: the one-program scan's items, a removal result and the
move check's list, with their keys in order."""
import json
import pathlib
import sys

out = pathlib.Path(sys.argv[1])


def load(name):
    text = (out / name).read_text(encoding="utf-8")
    return text, json.loads(text)


text, items = load("app_leftovers.json")
assert items, "the one-program scan wrote no item"
for item in items:
    assert list(item) == ["path", "size", "app_name", "source", "last_modified", "file_count", "is_emulator",
                          "is_virtual_disk", "leftover_type", "confidence", "detection_category", "reasons",
                          "owner", "owner_kind"], list(item)
    assert item["confidence"] == 0.95 and '"confidence":0.95,' in text, text
    assert item["leftover_type"] == "Normal" and item["detection_category"] == "HighConfidenceLeftover"
    assert item["owner"] is None and item["owner_kind"] is None
    # As the disk spells it: the folder's own name ends the path.
    assert item["path"].endswith("\\" + item["app_name"]), item

text, result = load("delete_result.json")
assert list(result) == ["deleted_count", "deleted_size", "failed_paths", "errors", "skipped_executables"], result
assert len(result["failed_paths"]) == len(result["errors"]), result
assert set(result["skipped_executables"]) <= set(result["failed_paths"]), result

text, apps = load("migratable.json")
assert apps, "the move check wrote no program"
for app in apps:
    assert list(app) == ["name", "location", "size", "publisher", "movable", "blocked_reason"], app
    assert app["movable"] == (app["blocked_reason"] is None), app
print(f"python read {len(items)} leftover items, a removal result and {len(apps)} movable programs")

# The leftover scan's rows: every score is the 32-bit sum of its weights in
# signal order, and the JSON carries the float's shortest digits.
import struct


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


text, rows = load("scan_rows.json")
exact = 0
for r in rows:
    total = f32(0.0)
    for w in r["weights"]:
        total = f32(total + f32(w))
    total = min(max(total, 0.0), 1.0)
    got = r["item"]["confidence"]
    assert f32(got) == total, (r["name"], got, total)
    exact += total == f32(0.3)
assert exact >= 1, "no row landed exactly on 0.3"
text, result = load("scan_result.json")
assert list(result) == ["leftovers", "total_size", "scan_duration_ms", "scanned_directories", "below_threshold",
                        "highest_confidence", "confidence_threshold"], list(result)
assert result["confidence_threshold"] == 0.3 and '"confidence_threshold":0.3' in text, text[-200:]
assert result["total_size"] == sum(i["size"] for i in result["leftovers"])

text = (out / "install_history.json").read_text(encoding="utf-8")
names = json.loads(text)
assert text == json.dumps(names, indent=2, ensure_ascii=False), text
print(f"python summed {len(rows)} leftover scores and read the install history")
