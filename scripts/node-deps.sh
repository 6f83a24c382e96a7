#!/usr/bin/env bash
# node-deps.sh <folder>: installs the folder's npm packages when they are
# missing or its package-lock.json changed since the last install.
set -euo pipefail
cd "$1"
[ -f package.json ] || exit 0
stamp=node_modules/.marsolin-installed-lock
if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || ! cmp -s package-lock.json "$stamp"; then
    npm ci --no-audit --no-fund
    cp package-lock.json "$stamp"
  fi
elif [ ! -d node_modules ]; then
  npm install --no-audit --no-fund
fi
