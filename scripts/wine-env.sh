# Sourced: sets the Wine environment for the build folder given as $1.
build_dir=$(cd "$1" && pwd)
export WINEPREFIX="$build_dir/wine/prefix"
export HOME="$build_dir/wine/home"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINELOADER=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver
# Every Wine process starts through wine_loader, with the address layout
# fixed. Wine 8 without its preloader links the loader at 0x7d000000, and
# recent kernels (6.18 here) put the heap's start anywhere in the gigabyte
# after it: about one start in a few thousand finds the heap over the page
# Windows keeps at 0x7ffe0000, ends before it runs, and its parent's
# CreateProcess fails with error 1359. Fixed, the heap begins just past the
# loader, 48 MiB below that page. Every process Wine starts inherits it.
wine_loader=(setarch "$(uname -m)" --addr-no-randomize "$WINELOADER")
export XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
unset DISPLAY
