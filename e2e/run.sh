#!/usr/bin/env bash
# run.sh <build dir>: the end-to-end tests (ctest entry `e2e`). Installs the
# harness's one package when missing; builds nothing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:?usage: run.sh <build dir>}" && pwd)
source "$here/../scripts/node-env.sh" "$build"
bash "$here/../scripts/node-deps.sh" "$here"
export MARSOLIN_BUILD="$build"
cd "$here"
# A file that hangs fails by its own name, with the test it was in, after
# ten minutes (all the files together take under forty), instead
# of the whole entry meeting ctest's limit with nothing said.
exec node --test --test-concurrency=1 --test-timeout=600000 tests/
