#!/usr/bin/env bash
# with-node.sh <build dir> <command...>: runs the command with the build's own
# Node first on PATH when set-up installed one (scripts/node-env.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/node-env.sh" "${1:?usage: with-node.sh <build dir> <command...>}"
shift
exec "$@"
