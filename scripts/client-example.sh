#!/usr/bin/env bash
# The client library as an app developer gets it: installs the plain build's library into a
# temporary prefix (and checks nothing else comes with it, and that zvctl includes nothing but its
# own headers and the installed ones), builds the example app against the
# prefix with find_package and with pkg-config (shared and static), and runs each build against
# camera-server on a fresh simulated board inside a private network namespace.
# usage: scripts/client-example.sh [BUILD_DIR]   (default: build, configured like scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
repo=$PWD
fail() { echo "client-example: $*" >&2; exit 1; }

work=$(mktemp -d /tmp/zv-client-example-XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target zvclient zvclient_static camera-server zvsim
cmake --install "$build" --prefix "$work/prefix" >/dev/null
stray=$(find "$work/prefix" \( -type f -o -type l \) -printf '%P\n' |
        grep -Ev '^(include/zvclient/|lib/(libzvclient\.|cmake/zvclient/|pkgconfig/zvclient\.pc$))' || true)
[ -z "$stray" ] || fail "the install brought more than the client library: $stray"

# zvctl is an app of the library like any other: every header it includes is its own, an
# installed one, or the system's (a system header never lies in this tree).
zvctl_include_ok() {
  local name=$1 quoted=$2
  [ -f "tools/zvctl/$name" ] || [ -f "$work/prefix/include/$name" ] || [ -f "$work/prefix/include/zvclient/$name" ] &&
    return 0
  [ "$quoted" = 0 ] && ! find src platform tools -type f -path "*/$name" -print -quit | grep -q .
}
bad=""
while IFS=: read -r file line text; do
  name=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$text")
  quoted=0; [[ $text =~ \" ]] && quoted=1
  zvctl_include_ok "$name" "$quoted" || bad+="$file:$line: $name"$'\n'
done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' tools/zvctl/*.h tools/zvctl/*.cpp)
[ -z "$bad" ] || fail "zvctl includes headers that are neither its own nor installed with the library:"$'\n'"$bad"

cmake -S examples/zvclient-example -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/with-cmake" >/dev/null
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
cflags=(-O2 -Wall -Wextra -Werror)
# shellcheck disable=SC2046
cc "${cflags[@]}" $(pkg-config --cflags zvclient) -o "$work/with-pkg-config" \
  examples/zvclient-example/example.c $(pkg-config --libs zvclient) -Wl,-rpath,"$work/prefix/lib"
# shellcheck disable=SC2046
cc "${cflags[@]}" $(pkg-config --cflags zvclient) -o "$work/static" examples/zvclient-example/example.c \
  $(pkg-config --static --libs zvclient | sed 's/-lzvclient\b/-l:libzvclient.a/')

# Everything below runs with its own loopback, so fixed ports do not meet other servers.
export ZV_EXAMPLE_WORK=$work ZV_EXAMPLE_BUILD=$build ZV_EXAMPLE_REPO=$repo
# shellcheck disable=SC2016
unshare -n bash -euo pipefail -c '
ip link set lo up
work=$ZV_EXAMPLE_WORK
cd "$ZV_EXAMPLE_REPO"
board=$work/board
mkdir -p "$board"
"$ZV_EXAMPLE_BUILD/tools/zvsim/zvsim" firmware "$board/firmware" >/dev/null
server=$(realpath "$ZV_EXAMPLE_BUILD/src/app/camera-server")
(cd "$board" && ZV_BOARD_ROOT=$board exec "$server" >"$board/server.log" 2>&1) &
pid=$!
stop() { kill -INT "$pid" 2>/dev/null || true; wait "$pid" || true; }
trap stop EXIT
for port in 8090 8554 8900; do
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break
    sleep 0.1
  done
done
for example in "$work/with-cmake/zvclient-example" "$work/with-pkg-config" "$work/static"; do
  out=$work/$(basename "$example").out
  if ! timeout 60 "$example" 127.0.0.1 >"$out" 2>&1; then
    cat "$out" >&2; tail -20 "$board/server.log" >&2
    echo "client-example: $example failed" >&2; exit 1
  fi
  check() { grep -Eq "$1" "$out" || { cat "$out" >&2; echo "client-example: $example printed no \"$1\"" >&2; exit 1; }; }
  check "^box 127\.0\.0\.1 serial=[^ ]+ firmware=[^ ]+ kind="
  check "^device information \([0-9]+ bytes\): \{"
  check "\"ProductModel\":"
  check "^depth frame [0-9]+: 640x400, 512000 bytes"
  check "^read 10 IMU records$"
  [ "$(grep -c "^imu " "$out")" -eq 10 ] || { cat "$out" >&2; echo "client-example: not ten IMU lines" >&2; exit 1; }
  echo "client-example: $(basename "$example") ok"
done
grep -E "^(box|device information|depth frame|read)" "$work/zvclient-example.out"
'
