#!/usr/bin/env bash
# Downloading, side by side: `melodrift download` versus `curl -s -o FILE`, both fetching the same
# 1 GiB file from a loopback server (bench/tools/serve_file.py, sendfile). Reports wall time,
# throughput and the client's CPU time (user + system), checks that every copy matches the source
# byte for byte, and prints the ratios (targets: melodrift at least 0.9x curl's throughput and at
# most 1.2x its CPU time).
# The file is made once into the cache folder (outside git): build-bench/ by default. The copies
# go to /dev/shm when it has room, so that the disk's write-back does not blur the comparison.
#   bench/download.sh [RUNS]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${MELODRIFT_BENCH_CACHE:-$root/build-bench}
build=$cache/build
runs=${1:-5}
work=$cache/download
source_file=$work/big.bin
mkdir -p "$work"

if [ ! -s "$source_file" ]; then
  echo "making $source_file (once)..." >&2
  head -c 1073741824 /dev/urandom >"$source_file.tmp" && mv "$source_file.tmp" "$source_file"
fi
size=$(stat -c %s "$source_file")

out=$work/out
if [ -d /dev/shm ] && [ "$(df --output=avail -B1 /dev/shm | tail -1)" -gt $((3 * size)) ]; then
  out=/dev/shm/melodrift-bench-download-$$
fi

echo "building the command line (release)..." >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELODRIFT_BENCH=ON \
  -DMELODRIFT_TESTS=OFF -DMELODRIFT_QT=OFF >/dev/null
cmake --build "$build" --target melodrift -j2 >/dev/null

port_file=$work/port
rm -f "$port_file"
python3 "$root/bench/tools/serve_file.py" "$source_file" >"$port_file" &
server=$!
cleanup() { kill "$server" 2>/dev/null || true; rm -rf "$out" "$port_file"; }
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$port_file")/big.bin"

# The command keeps its settings in a folder of its own, not the user's.
export MELODRIFT_HOME=$work/home
# The machine is shared: the two clients take turns, run by run, so that a busy moment costs
# both alike; the medians are compared.
python3 - "$runs" "$size" "$source_file" "$out" "$build/bin/melodrift" "$url" <<'PY'
import filecmp, os, resource, shutil, statistics, subprocess, sys, time

runs, size, source, out, melodrift, url = sys.argv[1:]
runs, size = int(runs), int(size)
mib = size / (1 << 20)
commands = {
    "melodrift": ([melodrift, "download", "--dir", out, url], os.path.join(out, "big.bin")),
    "curl": (["curl", "-s", "-o", os.path.join(out, "curl.bin"), url],
             os.path.join(out, "curl.bin")),
}

def run(name):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    argv, result = commands[name]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    same = filecmp.cmp(result, source, shallow=False)
    return wall, after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime, same

samples = {name: [] for name in commands}
for name in commands:  # warm-up
    run(name)
for i in range(runs):
    order = list(commands) if i % 2 == 0 else list(reversed(commands))
    for name in order:
        samples[name].append(run(name))
shutil.rmtree(out, ignore_errors=True)

def median(name, k):
    return statistics.median(s[k] for s in samples[name])

same = all(s[3] for name in samples for s in samples[name])
print(f"file: {mib:.0f} MiB over loopback, {runs} runs each, taking turns; "
      f"every copy identical to the source: {'yes' if same else 'NO'}")
print(f"{'median':10}{'wall (s)':>10}{'MiB/s':>10}{'user (s)':>10}{'sys (s)':>10}{'CPU (s)':>10}")
for name in commands:
    wall, user, system = (median(name, k) for k in range(3))
    cpu = statistics.median(s[1] + s[2] for s in samples[name])
    print(f"{name:10}{wall:>10.3f}{mib / wall:>10.1f}{user:>10.3f}{system:>10.3f}{cpu:>10.3f}")
speed = median("curl", 0) / median("melodrift", 0)
cpu = (statistics.median(s[1] + s[2] for s in samples["melodrift"]) /
       statistics.median(s[1] + s[2] for s in samples["curl"]))
print(f"throughput melodrift/curl: {speed:.2f}x (target >= 0.9)")
print(f"CPU time melodrift/curl:   {cpu:.2f}x (target <= 1.2)")
PY
