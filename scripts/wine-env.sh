# Sourced: sets the Wine environment for the build folder given as $1.
build_dir=$(cd "$1" && pwd)
export WINEPREFIX="$build_dir/wine/prefix"
export HOME="$build_dir/wine/home"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINELOADER=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver
export XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
unset DISPLAY
