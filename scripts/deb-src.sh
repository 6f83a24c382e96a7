#!/usr/bin/env bash
# deb-src.sh: keeps a deb-src twin of the machine's Debian apt sources, so
# `apt-get source` finds the source packages the build needs (cpp-httplib,
# pugixml). Both formats are read: the classic /etc/apt/sources.list and the
# deb822 sources.list.d/debian.sources; each gets its own twin in
# sources.list.d (marsolin-src.list, marsolin-src.sources). Other lists are
# left alone: third-party archives rarely publish sources, and a missing
# index fails `apt-get update`.
#
# Prints "changed" when a twin was written or removed (the caller then runs
# `apt-get update`); prints nothing otherwise. A twin is written to a
# temporary file and renamed, so it is never empty or half-written; a twin
# with nothing to hold is removed. MARSOLIN_APT_DIR replaces /etc/apt (tests).
set -euo pipefail
apt_dir=${MARSOLIN_APT_DIR:-/etc/apt}
parts="$apt_dir/sources.list.d"
changed=0

# Classic one-line entries: each active "deb" line whose "deb-src" line is
# not active already. CD-ROM entries have no sources.
classic_twin() {
  local list="$apt_dir/sources.list"
  [ -f "$list" ] || return 0
  awk '
    { line = $0; sub(/^[ \t]+/, "", line) }
    line ~ /^deb-src[ \t]/ { have[substr(line, 8)] = 1; next }
    line ~ /^deb[ \t]/ && line !~ /cdrom:/ { want[++n] = substr(line, 4) }
    END { for (i = 1; i <= n; i++) if (!(want[i] in have)) print "deb-src" want[i] }
  ' "$list"
}

# deb822 stanzas: each enabled stanza of type "deb" alone, with its type
# turned into "deb-src"; a stanza that lists deb-src already needs no twin.
deb822_twin() {
  local sources="$parts/debian.sources"
  [ -f "$sources" ] || return 0
  awk '
    function flush() {
      if (n > 0 && types == "deb" && enabled) {
        if (out++) print ""
        for (i = 1; i <= n; i++) print (i == typeline ? "Types: deb-src" : stanza[i])
      }
      n = 0; types = ""; typeline = 0; enabled = 1
    }
    BEGIN { enabled = 1 }
    /^[ \t]*$/ { flush(); next }
    {
      stanza[++n] = $0
      if (tolower($0) ~ /^types:/) {
        typeline = n; t = $0; sub(/^[^:]*:[ \t]*/, "", t); sub(/[ \t]+$/, "", t); types = t
      }
      if (tolower($0) ~ /^enabled:[ \t]*no/) enabled = 0
    }
    END { flush() }
  ' "$sources"
}

# install_twin <file> <content>: writes, replaces or removes one twin.
install_twin() {
  local file=$1 content=$2
  if [ -z "$content" ]; then
    if [ -e "$file" ]; then
      rm -f "$file"
      changed=1
    fi
    return 0
  fi
  if [ -f "$file" ] && [ "$(cat "$file")" = "$content" ]; then return 0; fi
  mkdir -p "$parts"
  local tmp
  tmp=$(mktemp "$parts/.marsolin-src.XXXXXX")
  printf '%s\n' "$content" >"$tmp"
  chmod 644 "$tmp"
  mv -f "$tmp" "$file"
  changed=1
}

classic=$(classic_twin)
deb822=$(deb822_twin)
install_twin "$parts/marsolin-src.list" "$classic"
install_twin "$parts/marsolin-src.sources" "$deb822"
if [ -z "$classic" ] && [ -z "$deb822" ]; then
  echo "deb-src: no Debian apt source found in $apt_dir (sources.list or sources.list.d/debian.sources)" >&2
fi
[ $changed -eq 0 ] || echo changed
