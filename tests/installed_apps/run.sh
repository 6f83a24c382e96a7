#!/usr/bin/env bash
# run.sh <build dir> <test exe> [args...]
# Builds the test installers into C:\marsolin-test\installed_apps of the
# shared prefix, runs the tests, and reads the whitelist files they leave in
# "out" with Python's json and datetime.fromisoformat.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1
shift
source "$here/../../scripts/wine-env.sh" "$build"
root="$WINEPREFIX/drive_c/marsolin-test/installed_apps"
rm -rf "$root"
mkdir -p "$root/src" "$root/out"
cp "$here/installers/nsis_app.nsi" "$here/installers/msi_app.wxs" "$root/src/"
printf 'payload\n' > "$root/src/payload.txt"
(cd "$root/src" && makensis -V2 -DOUT="$root/nsis_setup.exe" nsis_app.nsi >/dev/null)
(cd "$root/src" && wixl -a x64 -o "$root/app.msi" msi_app.wxs)
status=0
"$here/../../scripts/wine-gtest.sh" "$build" "$@" || status=$?
if [ $status -eq 0 ]; then
  python3 - "$root/out" <<'PY' || status=$?
import datetime, json, pathlib, sys
files = sorted(pathlib.Path(sys.argv[1]).glob("*.json"))
names = {f.name for f in files}
missing = {"one-entry.json", "empty.json", "concurrent.json"} - names
if missing:
    sys.exit(f"whitelist files missing: {sorted(missing)}")
for f in files:
    text = f.read_text(encoding="utf-8")
    doc = json.loads(text)
    assert doc["version"] == 1, f
    assert text == json.dumps(doc, indent=2, ensure_ascii=False), f"{f.name}: not the two-space layout"
    for e in doc["entries"]:
        assert list(e) == ["path", "addedAt"], e
        when = datetime.datetime.fromisoformat(e["addedAt"])
        assert when.utcoffset() == datetime.timedelta(0) and e["addedAt"].endswith("+00:00"), e
        assert "\\\\?\\" not in e["path"] and not e["path"].endswith("\\"), e
print(f"python read {len(files)} whitelist files")
PY
fi
rm -rf "$root"
exit $status
