#!/usr/bin/env bash
# frontend-build.sh <frontend folder>: installs its packages when needed and
# builds the page into <frontend folder>/dist.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$here/node-deps.sh" "$1"
cd "$1"
npm run build
