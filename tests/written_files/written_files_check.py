#!/usr/bin/env python3
"""Reads back every file the application core writes with Python's json
module (duplicate keys refused) and checks their layout byte by byte."""
import json
import os
import subprocess
import sys
import tempfile
import time


def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError(f"duplicate key in {keys}")
    return dict(pairs)


def load(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        raw = f.read()
    assert not raw.startswith(b"\xef\xbb\xbf"), f"{name}: byte-order mark"
    text = raw.decode("utf-8")
    return raw, json.loads(text, object_pairs_hook=no_duplicates)


def keys(raw):
    """Top-level key order as written."""
    return [k for k, _ in json.loads(raw.decode("utf-8"), object_pairs_hook=lambda pairs: pairs)]


def check(folder):
    raw, manifest = load(folder, "manifest.json")
    assert raw == b'{\n  "schema_version": 1,\n  "mode": "portable",\n  "data_layout": "relative"\n}\n', raw
    assert manifest == {"schema_version": 1, "mode": "portable", "data_layout": "relative"}

    raw, config = load(folder, "config_portable.json")
    assert raw == b'{\n  "data_dir": "data",\n  "data_dir_mode": "relative"\n}', raw
    raw, config = load(folder, "config_installed.json")
    assert keys(raw) == ["data_dir", "data_dir_mode"], raw
    assert config["data_dir_mode"] is None and config["data_dir"].endswith("\\Corvalde\\data"), config
    assert raw.endswith(b"null\n}"), raw

    for name in ("webview_state.json", "legacy_state.json"):
        raw, state = load(folder, name)
        assert keys(raw) == ["schema_version", "completed", "source_directory"], raw
        assert state["schema_version"] == 1 and state["completed"] is True, state
        assert raw.count(b"\n") == 4 and raw.endswith(b"\n}"), raw

    raw, history = load(folder, "history.json")
    assert keys(raw) == ["session_start", "session_end", "total_files", "success_count", "failed_count",
                         "total_freed_bytes", "entries"], raw
    assert history["total_files"] == 2 and history["success_count"] == 1, history
    assert history["failed_count"] == 1 and history["total_freed_bytes"] == 4096, history
    first, second = history["entries"]
    assert first == {"timestamp": first["timestamp"], "category": "垃圾清理",
                     "path": "C:\\临时\\a \"quoted\".tmp", "size": 4096, "result": "Success"}, first
    assert second["path"] == "D:\\tab\there" and second["error_message"] == "拒绝访问。\n(os error 5)", second
    assert "垃圾清理".encode("utf-8") in raw, "non-ASCII written escaped"
    assert raw.startswith(b'{\n  "session_start": "') and not raw.endswith(b"\n"), raw[:40]

    raw, cache = load(folder, "winsxs_cache.json")
    assert b" " not in raw and b"\n" not in raw, raw
    assert keys(raw) == ["schema_version", "result", "cached_at_unix"], raw
    assert cache["schema_version"] == 2, cache
    assert cache["result"] == {"reclaimable_size": 1883515124, "cleanup_recommended": True,
                               "reclaimable_packages": 2, "analysis_succeeded": True}, cache
    assert list(cache["result"]) == ["reclaimable_size", "cleanup_recommended", "reclaimable_packages",
                                     "analysis_succeeded"], raw
    assert abs(cache["cached_at_unix"] - time.time()) < 3600, cache


def main():
    runner, build, probe = sys.argv[1:4]
    with tempfile.TemporaryDirectory(dir=build) as folder:
        windows_folder = "\\\\?\\unix" + folder.replace("/", "\\")
        done = subprocess.run([runner, build, probe, windows_folder], stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            print(done.stderr)
            print(f"probe failed with {done.returncode}")
            return 1
        check(folder)
    print("all written files read back")
    return 0


if __name__ == "__main__":
    sys.exit(main())
