#!/usr/bin/env bash
# Uploading, side by side: `melodrift upload --file f=FILE URL` versus `curl -s -F f=@FILE URL`,
# both sending the same file as a multipart form to a loopback server that throws the body away
# (bench/tools/discard_server.py). Files of 256 MiB and 1 GiB: the command streams the file from
# disk, so its peak memory must not grow with the file. Reports wall time, throughput, CPU time and
# peak RSS of each client, and the ratios (targets: melodrift at least 0.9x curl's throughput;
# its peak RSS at most 64 MiB, the same for both sizes).
# The files are made once into the cache folder (outside git): build-bench/ by default.
#   bench/upload.sh [RUNS]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${MELODRIFT_BENCH_CACHE:-$root/build-bench}
build=$cache/build
runs=${1:-3}
work=$cache/upload
mkdir -p "$work"

for mib in 256 1024; do
  file=$work/up-$mib.bin
  if [ ! -s "$file" ]; then
    echo "making $file (once)..." >&2
    head -c $((mib << 20)) /dev/urandom >"$file.tmp" && mv "$file.tmp" "$file"
  fi
done

echo "building the command line (release)..." >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELODRIFT_BENCH=ON \
  -DMELODRIFT_TESTS=OFF -DMELODRIFT_QT=OFF >/dev/null
cmake --build "$build" --target melodrift -j2 >/dev/null

port_file=$work/port
rm -f "$port_file"
python3 "$root/bench/tools/discard_server.py" >"$port_file" &
server=$!
cleanup() { kill "$server" 2>/dev/null || true; rm -f "$port_file"; }
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$port_file")/upload"

export MELODRIFT_HOME=$work/home
# The machine is shared: the clients take turns, run by run, and the medians are compared.
python3 - "$runs" "$work" "$build/bin/melodrift" "$url" <<'PY'
import os, statistics, subprocess, sys, time

runs, work, melodrift, url = sys.argv[1:]
runs = int(runs)

def measure(argv):
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.PIPE)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0 or out != b"ok\n":
        sys.exit(f"{argv[0]} failed: status {status}, answer {out[:80]!r}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024

results = {}
for mib in (256, 1024):
    path = os.path.join(work, f"up-{mib}.bin")
    commands = {
        "melodrift": [melodrift, "upload", "--file", f"f={path}", url],
        "curl": ["curl", "-s", "-F", f"f=@{path}", url],
    }
    samples = {name: [] for name in commands}
    for name in commands:  # warm-up
        measure(commands[name])
    for i in range(runs):
        order = list(commands) if i % 2 == 0 else list(reversed(commands))
        for name in order:
            samples[name].append(measure(commands[name]))
    print(f"file: {mib} MiB over loopback, {runs} runs each, taking turns")
    print(f"{'median':10}{'wall (s)':>10}{'MiB/s':>10}{'CPU (s)':>10}{'peak RSS (MiB)':>16}")
    for name in commands:
        wall, cpu, rss = (statistics.median(s[k] for s in samples[name]) for k in range(3))
        peak = max(s[2] for s in samples[name])
        print(f"{name:10}{wall:>10.3f}{mib / wall:>10.1f}{cpu:>10.3f}{peak:>16.1f}")
        results[(name, mib)] = (wall, peak)
    speed = results[("curl", mib)][0] / results[("melodrift", mib)][0]
    print(f"throughput melodrift/curl: {speed:.2f}x (target >= 0.9)\n")
small, large = results[("melodrift", 256)][1], results[("melodrift", 1024)][1]
print(f"melodrift peak RSS: {small:.1f} MiB (256 MiB file), {large:.1f} MiB (1 GiB file); "
      f"target <= 64 MiB for both")
PY
