#!/usr/bin/env bash
# Makes the release package dist/VantorraBridge-<version>.zip: the plugin
# folder as pilots copy it into X-Plane's Resources/plugins/, with the Linux,
# the Windows and the macOS plugin, the monitor page, the aircraft profiles
# and the install text. The user's own profiles file is never packaged, so
# unpacking an update over an installed folder leaves it as it is.
#
#   scripts/package.sh             builds the three plugins (Release) first
#   scripts/package.sh --no-build  packages the plugin files already built
# The builds have folders of their own, without tests (VANTORRA_LINUX_BUILD,
# VANTORRA_WINDOWS_BUILD, VANTORRA_MACOS_BUILD: build-package,
# build-package-win, build-package-mac); VANTORRA_DIST names the output
# folder (dist).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=yes
[ "${1:-}" = "--no-build" ] && build=no
linux_build=${VANTORRA_LINUX_BUILD:-$root/build-package}
windows_build=${VANTORRA_WINDOWS_BUILD:-$root/build-package-win}
macos_build=${VANTORRA_MACOS_BUILD:-$root/build-package-mac}
dist=${VANTORRA_DIST:-$root/dist}
folder=$root/plugin/bin/VantorraBridge

version=$(sed -n 's/^project(VantorraBridge VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
if [ -z "$version" ]; then
  echo "package: no project VERSION in CMakeLists.txt" >&2
  exit 1
fi

if [ "$build" = yes ]; then
  jobs=$(nproc 2>/dev/null || echo 2)
  options=(-DCMAKE_BUILD_TYPE=Release -DVANTORRA_TESTS=OFF -DVANTORRA_BENCHMARKS=OFF)
  cmake -S "$root" -B "$linux_build" "${options[@]}"
  cmake --build "$linux_build" -j"$jobs" --target VantorraBridge monitor_page aircraft_profiles
  cmake -S "$root" -B "$windows_build" "${options[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake"
  cmake --build "$windows_build" -j"$jobs" --target VantorraBridge
  "$root/scripts/build-macos.sh" "$macos_build"
fi

# The page is how a pilot checks the plugin works: a package without it is
# as broken as one without a plugin.
for f in lin_x64/VantorraBridge.xpl win_x64/VantorraBridge.xpl mac_x64/VantorraBridge.xpl aircraft-profiles.txt \
         monitor.html; do
  if [ ! -f "$folder/$f" ]; then
    echo "package: $folder/$f is missing; build it first (or run without --no-build)" >&2
    exit 1
  fi
done

# Every build writes its plugin into the same folder: a sanitizer build's
# plugin needs the sanitizer's runtime and must never reach a pilot.
if command -v readelf >/dev/null 2>&1 &&
   readelf -d "$folder/lin_x64/VantorraBridge.xpl" | grep -Eq 'NEEDED.*lib(a|t|ub|l)san'; then
  echo "package: $folder/lin_x64/VantorraBridge.xpl is a sanitizer build; build it again without" >&2
  exit 1
fi

mkdir -p "$dist"
zipfile=$dist/VantorraBridge-$version.zip
# Python's zipfile, so that nothing needs installing. Fixed order and times:
# the same files give the same package.
python3 - "$folder" "$root/packaging/INSTALL.txt" "$version" "$zipfile" <<'PY'
import os, sys, zipfile
folder, install, version, out = sys.argv[1:]
entries = [("lin_x64/VantorraBridge.xpl", 0o755), ("win_x64/VantorraBridge.xpl", 0o755),
           ("mac_x64/VantorraBridge.xpl", 0o755), ("aircraft-profiles.txt", 0o644), ("monitor.html", 0o644)]

def add(z, name, data, mode):
    info = zipfile.ZipInfo("VantorraBridge/" + name, date_time=(2020, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = (0o100000 | mode) << 16
    z.writestr(info, data)

tmp = out + ".tmp"
with zipfile.ZipFile(tmp, "w") as z:
    for name, mode in entries:
        with open(os.path.join(folder, name), "rb") as f:
            add(z, name, f.read(), mode)
    with open(install, encoding="utf-8") as f:
        text = f.read().replace("@VERSION@", version)
    add(z, "INSTALL.txt", text.replace("\n", "\r\n").encode("utf-8"), 0o644)
os.replace(tmp, out)
print(out)
PY
