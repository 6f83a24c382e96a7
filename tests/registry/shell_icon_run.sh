#!/usr/bin/env bash
# shell_icon_run.sh <build dir> <test exe>
# Runs the tests under LANG=C.UTF-8, then has Python's json and datetime
# read the backup records and the operation log the tests left.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1
exe=$2
source "$here/../../scripts/wine-env.sh" "$build"
out="$WINEPREFIX/drive_c/marsolin-test/shell-icon-out"
rm -rf "$out"

status=0
LANG=C.UTF-8 LC_ALL= "$here/../../scripts/wine-gtest.sh" "$build" "$exe" || status=1
if [ $status -eq 0 ]; then
  python3 - "$out" <<'PY' || status=1
import datetime, json, pathlib, sys
out = pathlib.Path(sys.argv[1])
files = sorted(out.glob("*.json"))
assert len(files) == 2, files
keys = ["target", "backupPath", "aclSddl", "namespaceAclSddl", "navigationPinValue", "createdAt"]
for f in files:
    text = f.read_text(encoding="utf-8")
    assert not text.endswith("\n"), f
    r = json.loads(text)
    assert list(r) == keys, list(r)
    assert list(r["target"]) == ["clsid", "hive", "registryView", "entryKind"], r["target"]
    assert text == json.dumps(r, indent=2, ensure_ascii=False), f
    stamp = datetime.datetime.fromisoformat(r["createdAt"])
    assert stamp.utcoffset() is not None, r["createdAt"]
    assert r["backupPath"].endswith(f.stem + ".reg"), r["backupPath"]
    if r["target"]["entryKind"] == "navigationPane":
        assert r["navigationPinValue"] == 1 and r["namespaceAclSddl"] is None, r
    else:
        assert r["navigationPinValue"] is None and "(D;;DCLCSD;;;WD)" in r["namespaceAclSddl"], r
print("python read", len(files), "backup records")
lines = (out / "shell_icons.log").read_text(encoding="utf-8").split("\n")
assert lines[-1] == "", "the log ends with a line feed"
# What each line says is the test's own check; here, how it is written.
records = [json.loads(line) for line in lines[:-1]]
assert len(records) == 5, records
for r in records:
    assert list(r) == ["timestamp", "operation", "target", "success", "message", "backupPath"], list(r)
    assert list(r["target"]) == ["clsid", "hive", "registryView", "entryKind"], r["target"]
    assert r["target"]["clsid"] == r["target"]["clsid"].lower() and r["target"]["hive"] == "HKLM", r["target"]
    assert datetime.datetime.fromisoformat(r["timestamp"]).utcoffset() is not None, r["timestamp"]
print("python read", len(records), "operation log lines")
PY
fi
rm -rf "$out"
exit $status
