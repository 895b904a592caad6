#!/usr/bin/env bash
# The whole box on 64-bit Arm: builds camera-server and zvsim for aarch64 against Debian's arm64
# GStreamer (unpacked into a target root, never installed), runs them under qemu-aarch64 on a
# fresh simulated board in a network namespace of its own and drives them with the host's tools;
# the frames are compared with the host server's. The smoke runs twice: with the host's stack
# limit and with 128 KB, the thread stack size of the box's C library.
#
#   scripts/aarch64-box.sh [DIR]    DIR: the stage's build tree (build-aarch64-box)
#
# Needs the host's plain build in build/ (camera-server, zvctl, zvdiscover, zvsim).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

dir=${1:-build-aarch64-box}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
host_build=$repo/build
sysroot=/usr/aarch64-linux-gnu
triplet=aarch64-linux-gnu

# ---------------------------------------------------------------------------------------------
# The target root: the packages of scripts/aarch64-root.packages and their library closure.

# Reads the list into the arrays WITH, DEV, ALONE and SKIP.
read_list() {
  WITH=() DEV=() ALONE=() SKIP=()
  local line key
  while read -r line; do
    line=${line%%#*}
    [ -n "${line// /}" ] || continue
    key=${line%%:*}
    # shellcheck disable=SC2206
    case $key in
      with) WITH+=(${line#*:}) ;;
      dev) DEV+=(${line#*:}) ;;
      alone) ALONE+=(${line#*:}) ;;
      skip) SKIP+=(${line#*:}) ;;
      *) echo "aarch64-root.packages: unknown keyword '$key'" >&2; exit 1 ;;
    esac
  done <scripts/aarch64-root.packages
}

# Prints the Depends and Pre-Depends of the named packages (name:arm64, or name for an
# architecture-independent one), the first alternative of each; virtual names are left out (their
# providers are named by the packages that need them).
direct_deps() {
  apt-cache depends --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances "$@" | awk '
    /^[^ ]/ { alt = 0; next }
    /^ *\|?(Pre)?Depends:/ {
      first = !alt; alt = ($0 ~ /^ *\|/)
      if (!first || $2 ~ /^</) next
      d = $2; sub(/:any$/, "", d)
      print d }'
}

# Prints the named packages and what they depend on, recursively, among the names matching
# PATTERN (a bash pattern on the name without its architecture), except the names already in the
# associative array SEEN.
follow() {
  local pattern=$1; shift
  local p name level=() next
  for p in "$@"; do
    [ -z "${SEEN[$p]:-}" ] || continue
    SEEN[$p]=1; echo "$p:arm64"; level+=("$p:arm64")
  done
  while [ ${#level[@]} -gt 0 ]; do
    next=()
    while read -r p; do
      name=${p%:arm64}
      # shellcheck disable=SC2053
      [[ -z "${SEEN[$name]:-}" && $name == $pattern ]] || continue
      SEEN[$name]=1; echo "$p"; next+=("$p")
    done < <(direct_deps "${level[@]}")
    level=("${next[@]}")
  done
}

# The packages to download: WITH and their dependencies, DEV and their -dev dependencies, ALONE;
# never SKIP.
closure() {
  declare -gA SEEN=()
  local p
  for p in "${SKIP[@]}"; do SEEN[$p]=1; done
  for p in "${ALONE[@]}"; do SEEN[$p]=1; echo "$p:arm64"; done
  follow '*' "${WITH[@]}"
  follow '*-dev' "${DEV[@]}"
}

# The closure is resolved again only when the list or apt's arm64 package lists changed.
cached_closure() {
  local key
  key=$(sha256sum scripts/aarch64-root.packages; ls -l --time-style=+%s /var/lib/apt/lists/*arm64_Packages* 2>/dev/null)
  if [ "$(cat "$dir/closure.key" 2>/dev/null)" != "$key" ] || [ ! -s "$dir/closure.txt" ]; then
    read_list
    closure | sort >"$dir/closure.txt"
    echo "$key" >"$dir/closure.key"
  fi
  cat "$dir/closure.txt"
}

prepare_root() {
  local names
  mapfile -t names < <(cached_closure)
  # apt's own answer for each name's current arm64 file; a changed version is a new file.
  local uris
  if ! uris=$(apt-get download --print-uris "${names[@]}" 2>&1); then
    echo "$uris" >&2
    echo "aarch64-box: apt has no arm64 package lists; run 'apt-get update' with arm64 enabled (scripts/setup.sh)" >&2
    exit 1
  fi
  local files=() want=() file
  while read -r file; do
    files+=("$file")
    [ ! -f "$dir/debs/$file" ] || continue
    # name_version_arch.deb; an architecture-independent package is named without one.
    if [[ $file == *_all.deb ]]; then want+=("${file%%_*}"); else want+=("${file%%_*}:arm64"); fi
  done < <(awk '{print $2}' <<<"$uris")
  mkdir -p "$dir/debs"
  if [ ${#want[@]} -gt 0 ]; then
    echo "aarch64-box: downloading ${#want[@]} of ${#files[@]} arm64 packages"
    (cd "$dir/debs" && apt-get download -q -o APT::Sandbox::User=root "${want[@]}" >/dev/null)
  fi
  # Unpacked again only when the set of files changed.
  local stamp
  stamp=$(printf '%s\n' "${files[@]}")
  if [ "$(cat "$dir/root.stamp" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$dir/root" "$dir/root.stamp"
    mkdir -p "$dir/root"
    for file in "${files[@]}"; do dpkg-deb -x "$dir/debs/$file" "$dir/root"; done
    echo "$stamp" >"$dir/root.stamp"
  fi
  echo "aarch64-box: target root of ${#files[@]} packages"
}

build_target() {
  local opt="-O2 -g1 -DNDEBUG"
  cmake -S . -B "$dir/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
    "-DZV_AARCH64_TARGET_ROOT=$dir/root" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$opt" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$opt" \
    -DZV_PLATFORM=sim -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir/build" -j "$(nproc)" --target camera-server zvsim
}

# ---------------------------------------------------------------------------------------------
# The run, inside a network namespace of its own: the ports are the box's fixed ones.

zvctl=$host_build/tools/zvctl/zvctl
zvdiscover=$host_build/tools/zvdiscover/zvdiscover
# One grab of each format the box sends: Y16, Y8, Y10, RLE (mid-value), grey JPEG, H.264.
grabs=(depth/640_400_30_y16 ir_r/1280_800_30_y8 ir_l/1280_800_30_y10 ir_l/1280_800_30_rle
       ir/640_400_30_mjpg color/1280_720_30_h264)
# The host grabs two of the simulated scene's cycles (8 frames) of each, so that a frame it drops
# still leaves every picture of the cycle (H.264: more than its group of 15 pictures).
host_frames=16

fail() {
  echo "aarch64-box: FAILED: $*" >&2
  if [ -n "${board:-}" ] && [ -f "$board/server.log" ]; then
    echo "---- last lines of $board/server.log" >&2
    tail -n 40 "$board/server.log" >&2
  fi
  exit 1
}

# Whatever this run started ends with it, however it ends.
end_started() {
  local pid
  for pid in ${server_pid:-} ${watch_pid:-}; do
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  done
}

# The aarch64 programs run under qemu with the cross sysroot's C library and the target root's
# libraries. GStreamer loads its plugins in the process (no forked aarch64 scanner on this host),
# only the five the server uses, and keeps its registry in the board root.
qemu_for() {
  local board=$1
  QEMU=(qemu-aarch64 -L "$sysroot"
        -E "LD_LIBRARY_PATH=$sysroot/lib:$dir/root/usr/lib/$triplet:$dir/root/lib/$triplet"
        -E GST_REGISTRY_FORK=no -E "GST_PLUGIN_SYSTEM_PATH=$dir/gst-plugins"
        -E "GST_REGISTRY=$board/gst-registry.aarch64.bin")
}

plugin_dir() {
  rm -rf "$dir/gst-plugins"
  mkdir -p "$dir/gst-plugins"
  local p
  for p in coreelements app rtp rtpmanager udp; do
    ln -s "$dir/root/usr/lib/$triplet/gstreamer-1.0/libgst$p.so" "$dir/gst-plugins/"
  done
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Runs zvsim of the board in use: the aarch64 one under qemu, or the host's for the reference.
zvsim() {
  if [ "$arch" = aarch64 ]; then
    ZV_BOARD_ROOT=$board "${QEMU[@]}" "$dir/build/tools/zvsim/zvsim" "$@"
  else
    ZV_BOARD_ROOT=$board "$host_build/tools/zvsim/zvsim" "$@"
  fi
}

# Starts the server of $arch on a fresh board root (working directory with the camera's recovery
# images in firmware/, as on the box), with the stack limit $stack_kb when set; waits for every port.
start_server() {
  board=$(mktemp -d "$dir/run/$label-XXXXXX")
  qemu_for "$board"
  zvsim firmware "$board/firmware" >/dev/null || fail "zvsim firmware"
  local server=("$host_build/src/app/camera-server")
  [ "$arch" = x86 ] || server=("${QEMU[@]}" "$dir/build/src/app/camera-server")
  (
    cd "$board"
    [ -z "${stack_kb:-}" ] || ulimit -s "$stack_kb"
    ZV_BOARD_ROOT=$board exec "${server[@]}" >"$board/server.log" 2>&1
  ) &
  server_pid=$!
  server_start=$(date +%s.%N)
  local port
  for port in 8090 8900 8888 8554 8556 8557; do
    for _ in $(seq 600); do
      port_open "$port" && break
      kill -0 "$server_pid" 2>/dev/null || fail "$label: the server exited before serving"
      sleep 0.1
    done
    port_open "$port" || fail "$label: port $port not open within 60 s"
  done
  echo "$label: serving after $(elapsed "$server_start") s"
}

elapsed() { awk -v s="$1" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }'; }

# SIGINT: an orderly exit with status 0 within 5 s.
stop_server() {
  local t0 deadline rc=0
  t0=$(date +%s.%N)
  deadline=$(($(date +%s%N) + 5000000000))
  kill -INT "$server_pid"
  while kill -0 "$server_pid" 2>/dev/null && [ "$(date +%s%N)" -lt "$deadline" ]; do sleep 0.05; done
  if kill -0 "$server_pid" 2>/dev/null; then
    kill -KILL "$server_pid"
    wait "$server_pid" || true
    fail "$label: still running 5 s after SIGINT"
  fi
  wait "$server_pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "$label: exit status $rc after SIGINT"
  echo "$label: SIGINT, exit 0 after $(elapsed "$t0") s"
}

# Grabs each format into $board/grab/STREAM; N frames of each (H.264: pictures from a key frame).
grab_all() {
  local n=$1 stream out
  for stream in "${grabs[@]}"; do
    out=$board/grab/${stream//\//_}
    mkdir -p "$out"
    "$zvctl" grab 127.0.0.1 "$stream" -n "$n" -o "$out" >"$out.txt" || fail "$label: grab $stream"
    echo "$label: grab $stream: $(wc -l <"$out.txt") frames ($(awk '{printf "%s ", $1}' "$out.txt"))"
  done
}

# Compares each grabbed picture with the host server's. The frame number in the header counts
# the frames the server sent, so it names the same camera frame on both only while neither
# dropped one (the emulated server drops camera frames when an encoder falls behind). A picture
# that differs from the host's of its number must then be one of the host's pictures of the
# scene's cycle, byte for byte.
compare_frames() {
  local stream out ref file m same=0 shifted=0 found
  for stream in "${grabs[@]}"; do
    out=$board/grab/${stream//\//_}
    ref=$ref_board/grab/${stream//\//_}
    for file in "$out"/*.png; do
      if cmp -s "$file" "$ref/${file##*/}"; then
        same=$((same + 1))
        continue
      fi
      found=""
      for m in "$ref"/*.png; do
        if cmp -s "$file" "$m"; then found=$m; break; fi
      done
      [ -n "$found" ] || fail "$label: ${file##*/} matches none of the host's pictures of $stream"
      shifted=$((shifted + 1))
    done
  done
  echo "$label: every picture identical to the host's: $same of the same frame number," \
    "$shifted after a camera frame the server dropped"
}

# Every stream kind the box lists answers DESCRIBE as on the host.
check_streams() {
  "$zvctl" streams 127.0.0.1 --all >"$board/streams.txt" || true
  grep -q ' ok$' "$board/streams.txt" || fail "$label: no stream answered DESCRIBE"
  if [ -n "${ref_board:-}" ]; then
    diff "$ref_board/streams.txt" "$board/streams.txt" >&2 || fail "$label: DESCRIBE answers differ from the host's"
  fi
  echo "$label: DESCRIBE: $(grep -c ' ok$' "$board/streams.txt") streams ok, as on the host"
}

log_count() { grep -c -- "$1" "$board/server.log" || true; }

# Waits until the log holds TEXT more than COUNT times.
wait_log() {
  local text=$1 count=$2
  for _ in $(seq 600); do
    [ "$(log_count "$text")" -le "$count" ] || return 0
    sleep 0.1
  done
  fail "$label: no new '$text' in the log within 60 s"
}

check_discovery_info() {
  "$zvdiscover" 127.0.0.1 >"$board/discover.txt" || fail "$label: no discovery answer"
  grep -q 'serial=.*firmware=.*kind=' "$board/discover.txt" || fail "$label: discovery answer: $(cat "$board/discover.txt")"
  "$zvctl" discover >/dev/null || fail "$label: zvctl discover"
  "$zvctl" info 127.0.0.1 >"$board/info.txt" || fail "$label: zvctl info"
  grep -q 'rtsp://' "$board/info.txt" || fail "$label: zvctl info lists no stream"
  echo "$label: discovery: $(cat "$board/discover.txt")"
}

check_property() {
  "$zvctl" set 127.0.0.1 line-scan-left 1 >/dev/null || fail "$label: zvctl set line-scan-left 1"
  local got
  got=$("$zvctl" get 127.0.0.1 line-scan-left --json) || fail "$label: zvctl get line-scan-left"
  grep -q '"value":[[:space:]]*1\b' <<<"$got" || fail "$label: line-scan-left reads $got after set 1"
  "$zvctl" set 127.0.0.1 line-scan-left 0 >/dev/null || fail "$label: zvctl set line-scan-left 0"
  echo "$label: property line-scan-left set and read back"
}

# IMU, a key event and a battery record (every 11 s) on the high-frequency stream.
check_highfreq() {
  zvsim battery 57 3900 >/dev/null || fail "$label: zvsim battery"
  "$zvctl" watch 127.0.0.1 -d 13 >"$board/watch.txt" &
  watch_pid=$!
  sleep 2
  zvsim key first click >/dev/null || fail "$label: zvsim key"
  wait "$watch_pid" || fail "$label: zvctl watch: $(tail -n 3 "$board/watch.txt")"
  grep -q '^imu ' "$board/watch.txt" || fail "$label: no IMU on the high-frequency stream"
  grep -q '^key first' "$board/watch.txt" || fail "$label: no key event on the high-frequency stream"
  grep -q '^battery 57% 3900 mV' "$board/watch.txt" || fail "$label: no battery record of 57% 3900 mV"
  echo "$label: high-frequency: $(grep '^imu' "$board/watch.txt" | tail -n 1 | cut -c1-24), $(grep '^key' "$board/watch.txt" | head -n 1), $(grep '^battery' "$board/watch.txt" | head -n 1)"
}

# A camera image upload to its final status; the camera restarts with it, and the server builds
# its streams again.
check_upload() {
  local back rebuilt
  back=$(log_count "Begin to handle ReConnect")
  rebuilt=$(log_count "right ir url already")
  "$zvctl" upload 127.0.0.1 "$board/firmware/VI-Vuvi_Kestro_App_V1.3.3.bin" >"$board/upload.txt" 2>&1 ||
    fail "$label: camera image upload: $(tail -n 3 "$board/upload.txt")"
  wait_log "Begin to handle ReConnect" "$back"
  wait_log "right ir url already" "$rebuilt"
  echo "$label: camera image upload: $(tail -n 1 "$board/upload.txt"), streams rebuilt"
}

# Unplug and plug: the server tears its stream servers down and builds them again (the right-IR
# server is the last), and the rebuilt ones serve.
check_replug() {
  local gone back rebuilt
  gone=$(log_count "Begin to handle DisConnect")
  back=$(log_count "Begin to handle ReConnect")
  rebuilt=$(log_count "right ir url already")
  zvsim camera unplug >/dev/null || fail "$label: zvsim camera unplug"
  wait_log "Begin to handle DisConnect" "$gone"
  zvsim camera plug >/dev/null || fail "$label: zvsim camera plug"
  wait_log "Begin to handle ReConnect" "$back"
  wait_log "right ir url already" "$rebuilt"
  "$zvdiscover" 127.0.0.1 >/dev/null || true  # a probe lifts the pause after a camera event
  mkdir -p "$board/replug"
  "$zvctl" grab 127.0.0.1 ir_r/640_400_30_y8 -n 1 -o "$board/replug" >"$board/replug.txt" ||
    fail "$label: no frame after the camera was plugged in again"
  echo "$label: unplug, plug, streams rebuilt, grab: $(cut -d' ' -f1-3 "$board/replug.txt")"
}

check_rates() {
  # One stream of each kind (the box lets one connection claim a kind): all five formats but Y10.
  local one_each=depth/640_400_30_y16,ir/640_400_30_mjpg,ir_l/1280_800_30_rle,ir_r/1280_800_30_y8,color/1280_720_30_h264
  "$zvctl" monitor 127.0.0.1 -i 4 -c 1 -s "$one_each" >"$board/monitor.txt" 2>&1 || fail "$label: zvctl monitor"
  echo "$label: frame rates (zvctl monitor, 4 s):"
  grep -Ei 'fps|/s' "$board/monitor.txt" | sed 's/^/    /'
}

check_log() {
  if grep -Ei 'failed to load|GStreamer-(WARNING|CRITICAL)|GLib-(GObject-)?CRITICAL|no such element' \
      "$board/server.log" >&2; then
    fail "$label: GStreamer or GLib complained in the log"
  fi
}

reference_run() {
  arch=x86 label=host stack_kb="" ref_board=""
  start_server
  check_streams
  grab_all "$host_frames"
  stop_server
  ref_board=$board
}

smoke() {
  arch=aarch64
  start_server
  check_discovery_info
  check_streams
  grab_all 3
  compare_frames
  check_property
  check_highfreq
  check_upload
  check_replug
  check_rates
  stop_server
  check_log
}

# glibc takes its default thread stack size from the stack limit; this shows the guest's threads
# get it under qemu (its main thread keeps qemu's 8 MB guest stack, as the box's has 8 MB).
check_guest_stack() {
  local prog=$dir/thread-stack
  printf '%s\n' '#define _GNU_SOURCE' '#include <pthread.h>' '#include <stdio.h>' \
    'int main(void) { pthread_attr_t a; size_t s = 0;' \
    '  if (pthread_getattr_default_np(&a) != 0 || pthread_attr_getstacksize(&a, &s) != 0) return 1;' \
    '  printf("%zu\n", s); return 0; }' >"$prog.c"
  aarch64-linux-gnu-gcc -O2 -pthread -o "$prog" "$prog.c"
  local size
  size=$(ulimit -s 128 && qemu-aarch64 -L "$sysroot" -E "LD_LIBRARY_PATH=$sysroot/lib" "$prog")
  [ "$size" -eq 131072 ] || fail "guest threads' default stack is $size bytes under a 128 KB limit"
  echo "aarch64-box: under 'ulimit -s 128' the guest's threads get $size-byte stacks by default"
}

run_all() {
  trap end_started EXIT
  ip link set lo up
  rm -rf "$dir/run"
  mkdir -p "$dir/run"
  plugin_dir
  reference_run
  label=aarch64 stack_kb=""
  smoke
  check_guest_stack
  label=aarch64-stack128k stack_kb=128
  smoke
}

if [ "${2:-}" = --run ]; then
  run_all
  exit 0
fi

for tool in src/app/camera-server tools/zvctl/zvctl tools/zvdiscover/zvdiscover tools/zvsim/zvsim; do
  if [ ! -x "$host_build/$tool" ]; then
    echo "aarch64-box: $host_build/$tool missing; build the host's plain build first" >&2
    exit 1
  fi
done
t0=$(date +%s)
prepare_root
build_target
t1=$(date +%s)
if ! unshare -n true 2>/dev/null || ! command -v ip >/dev/null; then
  echo "aarch64-box: run skipped: no network namespace here (needs root, unshare and ip)"
  exit 0
fi
unshare -n bash "$0" "$dir" --run
echo "aarch64-box: passed; root and build $((t1 - t0)) s, runs $(($(date +%s) - t1)) s"
