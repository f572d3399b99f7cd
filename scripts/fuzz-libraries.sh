#!/usr/bin/env bash
# Builds the image libraries the parsers hand their files to (libpng, giflib,
# libtiff, OpenEXR) from Debian's sources with the fuzz build's instrumentation
# (coverage, address and undefined-behaviour checks), so that the fuzz targets
# see into them and a fault inside one is caught where it happens. The builds
# keep the installed libraries' names, so scripts/fuzz.sh runs the targets over
# them by putting their folder first on the library path; nothing is installed
# on the system and the fuzz build itself is linked as before.
#
# Usage: scripts/fuzz-libraries.sh [-b build-dir]
#   -b  the fuzz build folder (default build-fuzz); the libraries go to
#       <build>/instrumented/lib, their sources and builds beside it.
#   FUZZ_BUILD_JOBS compile jobs (default 3).
# The sources come through apt-get with a list and state of the script's own
# (the system's apt lists stay as they are); dpkg-source applies Debian's patches.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
while [ $# -gt 0 ]; do
  case "$1" in
  -b) build="$(realpath -m "$2")"; shift 2 ;;
  -h | --help) sed -n '2,15p' "$0"; exit 0 ;;
  *) echo "fuzz-libraries.sh: unknown argument $1" >&2; exit 1 ;;
  esac
done
jobs="${FUZZ_BUILD_JOBS:-3}"
work="$build/instrumented"
prefix="$work"
mkdir -p "$work/apt/lists/partial" "$work/src" "$prefix/lib"
# scripts/fuzz.sh takes the libraries only once every one of them is built.
rm -f "$work/built"

# The release the system runs, so that each library keeps the installed one's version and name.
. /etc/os-release
cat >"$work/apt/src.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME $VERSION_CODENAME-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $VERSION_CODENAME-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_own=(-o "Dir::Etc::SourceList=$work/apt/src.sources" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/apt/lists")
apt-get "${apt_own[@]}" update >"$work/apt/update.log" 2>&1 ||
  { echo "fuzz-libraries.sh: the source lists could not be fetched: see $work/apt/update.log" >&2; exit 1; }

flags="-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
export CC=clang CXX=clang++ CFLAGS="$flags" CXXFLAGS="$flags" LDFLAGS="-fsanitize=address,undefined"

# Fetches and unpacks a source package; prints its folder.
unpack() {
  local package="$1" folder
  (cd "$work/src" && apt-get "${apt_own[@]}" source --download-only "$package" >"$work/src/$package.log" 2>&1) ||
    { echo "fuzz-libraries.sh: the source of $package could not be fetched: see $work/src/$package.log" >&2; exit 1; }
  local dsc
  dsc="$(ls -t "$work/src/${package}"_*.dsc | head -n 1)"
  folder="$work/src/$package"
  rm -rf "$folder"
  dpkg-source --no-check -x "$dsc" "$folder" >>"$work/src/$package.log" 2>&1
  echo "$folder"
}

log="$work/build.log"
: >"$log"
echo "building libpng, giflib, libtiff and OpenEXR into $prefix/lib (log: $log)"

src="$(unpack libpng1.6)"
cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=None -DPNG_STATIC=OFF -DPNG_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib >>"$log" 2>&1
cmake --build "$src/build" -j "$jobs" >>"$log" 2>&1
cmake --install "$src/build" >>"$log" 2>&1

src="$(unpack giflib)"
# Its makefile sets its own flags: the instrumentation joins them on the command line.
make -C "$src" -j "$jobs" CC=clang CFLAGS="-std=gnu99 -fPIC $flags" LDFLAGS="$LDFLAGS" libgif.so >>"$log" 2>&1
cp "$src/libgif.so" "$prefix/lib/libgif.so.7"

src="$(unpack tiff)"
cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=None -Dtiff-tools=OFF -Dtiff-tests=OFF \
  -Dtiff-contrib=OFF -Dtiff-docs=OFF -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib >>"$log" 2>&1
cmake --build "$src/build" -j "$jobs" >>"$log" 2>&1
cmake --install "$src/build" >>"$log" 2>&1

src="$(unpack openexr)"
cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DOPENEXR_BUILD_TOOLS=OFF \
  -DOPENEXR_INSTALL_EXAMPLES=OFF -DBUILD_WEBSITE=OFF -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
  >>"$log" 2>&1
cmake --build "$src/build" -j "$jobs" >>"$log" 2>&1
cmake --install "$src/build" >>"$log" 2>&1

# Each library must stand in for the installed one of its name.
missing=0
for name in libpng16.so.16 libgif.so.7 libtiff.so.6 libOpenEXR-3_1.so.30; do
  if [ ! -e "$prefix/lib/$name" ]; then
    echo "fuzz-libraries.sh: $name was not built (the installed library has another name?)" >&2
    missing=1
  fi
done
[ "$missing" = 0 ] || exit 1
touch "$work/built"
echo "done: scripts/fuzz.sh runs the targets over $prefix/lib"
