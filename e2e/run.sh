#!/usr/bin/env bash
# run.sh <build dir>: the end-to-end tests (ctest entry `e2e`). Installs the
# harness's one package when missing; builds nothing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:?usage: run.sh <build dir>}" && pwd)
bash "$here/../scripts/node-deps.sh" "$here"
export MARSOLIN_BUILD="$build"
cd "$here"
exec node --test --test-concurrency=1 tests/
