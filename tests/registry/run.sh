#!/usr/bin/env bash
# run.sh <build dir> <test exe>
# Runs every test under LANG=C.UTF-8, the backup round trip once more under
# zh_CN.UTF-8 (Wine takes its code pages from the locale), then reads the
# operation log of the parallel writers and the startup records with
# Python's json, and the Run key's exports around a restore with Python.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1
exe=$2
source "$here/../../scripts/wine-env.sh" "$build"
out="$WINEPREFIX/drive_c/marsolin-test/registry-out"
rm -rf "$out"
mkdir -p "$out"
source "$here/zh_locale.sh"

status=0
run() { "$here/../../scripts/wine-gtest.sh" "$build" "$exe" "$@" || status=1; }
LANG=C.UTF-8 LC_ALL= run
LOCPATH="$locales" LANG=zh_CN.UTF-8 LC_ALL= run --gtest_filter='RegistryBackupTest.RoundTrip*'
if [ $status -eq 0 ]; then
  python3 - "$out/shell_icons.log" <<'PY' || status=1
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
assert lines[-1] == "", "the log ends with a line feed"
records = [json.loads(line) for line in lines[:-1]]
assert len(records) == 8 * 150, len(records)
keys = ["timestamp", "operation", "target", "success", "message", "backupPath"]
for r in records:
    assert list(r) == keys, list(r)
    assert list(r["target"]) == ["clsid", "hive", "registryView", "entryKind"]
    assert r["target"]["entryKind"] == "navigationPane"
    c = chr(ord("a") + int(r["target"]["clsid"][1:-1]))
    body = r["message"][3:] if not r["success"] else r["message"]
    assert set(body) == {c}, r["message"][:20]
    assert (r["backupPath"] is None) == (not r["success"])
print("python json read", len(records), "whole log lines")
PY
  python3 - "$out/startup-optimizations.json" <<'PY' || status=1
import json, sys
raw = open(sys.argv[1], "rb").read()
records = json.loads(raw.decode("utf-8"))
assert len(records) == 2, records
keys = ["id", "name", "kind", "location", "original_state", "timestamp"]
assert list(records[0]) == keys + ["value_type"] and records[0]["value_type"] == "REG_MULTI_SZ", records[0]
assert list(records[1]) == keys, records[1]
assert raw == json.dumps(records, indent=2, ensure_ascii=False).encode("utf-8"), raw
print("python json wrote the startup records byte for byte")
PY
  python3 "$here/startup_export_oracle.py" "$out" || status=1
fi
rm -rf "$out"
exit $status
