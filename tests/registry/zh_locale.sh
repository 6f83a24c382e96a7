# Sourced by the registry drivers with $build set: compiles the zh_CN.UTF-8
# locale once into the build folder (glibc reads it through LOCPATH, the
# system untouched) and sets $locales, or ends the run saying why.
locales="$build/locales"
if [ ! -d "$locales/zh_CN.UTF-8" ]; then
  mkdir -p "$locales"
  localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" >/dev/null 2>&1 || true
fi
if [ ! -d "$locales/zh_CN.UTF-8" ]; then
  echo "cannot compile the zh_CN.UTF-8 locale (package locales missing?)"
  exit 1
fi
