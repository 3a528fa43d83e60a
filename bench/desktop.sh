#!/usr/bin/env bash
# The desktop application with five tabs restored from a previous run, each on a small local
# page (bench/tools/desktop_site.sh), without a display:
#  - start-up until the current tab's page has loaded and is shown (--quit-after-load), by
#    hyperfine; target under 0.8 s;
#  - the memory of the whole process tree (the application and the engine's processes) once the
#    five pages are loaded: the sum of RSS and the sum of PSS (shared pages split among the
#    processes that share them); target under 400 MB.
#   bench/desktop.sh [BUILD_DIR]   (default build-qt, configured with -DMELODRIFT_QT=ON)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-qt}
cmake --build "$build" -j2 --target melodrift-desktop >/dev/null
app=$build/bin/melodrift-desktop

work=$(mktemp -d)
server_pid=
app_pid=
cleanup() {
  # The application's engine writes into the home folder until it has gone.
  if [[ -n $app_pid ]]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/bench/tools/desktop_site.sh"

export MELODRIFT_HOME=$work/home QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu

# The same start without restored tabs, side by side: on a shared machine the difference says
# more than either time.
mkdir -p "$work/bare"
echo "== start-up to the first page: five tabs restored, and a fresh home"
hyperfine --warmup 1 --runs 10 --style basic \
  -n "five restored tabs" "$app --quit-after-load $base/page1.html 2>/dev/null" \
  -n "fresh home" "MELODRIFT_HOME=$work/bare $app --quit-after-load $base/page1.html 2>/dev/null"

# hyperfine's times include the engine's shutdown after the page; the moment the loaded page's
# title is printed is the start-up itself. The page paints a little before its load has ended:
# the application says when (MELODRIFT_FIRST_PAINT), on the clock read here.
echo "== start-up until the page's first paint and until its title is printed (median of 10)"
python3 - "$app" "$base/page1.html" "$work/bare" <<'PY'
import os, statistics, subprocess, sys, time
app, page, bare = sys.argv[1:]
for name, home in (("five restored tabs", os.environ["MELODRIFT_HOME"]), ("fresh home", bare)):
    times, paints = [], []
    for _ in range(10):
        env = dict(os.environ, MELODRIFT_HOME=home, MELODRIFT_FIRST_PAINT="1")
        start = time.monotonic()
        run = subprocess.Popen([app, "--quit-after-load", page], env=env, text=True,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        run.stdout.readline()
        times.append(time.monotonic() - start)
        _, err = run.communicate(timeout=60)
        for line in err.splitlines():
            prefix = "melodrift-desktop: first paint: "
            if line.startswith(prefix) and line[len(prefix):] != "not yet":
                paints.append(float(line[len(prefix):]) - start)
    if paints:
        print(f"{name}: first paint median {statistics.median(paints) * 1000:.0f} ms "
              f"({len(paints)} of {len(times)} painted before the load's end)")
    print(f"{name}: title median {statistics.median(times) * 1000:.0f} ms, "
          f"min {min(times) * 1000:.0f} ms, max {max(times) * 1000:.0f} ms (target < 800 ms)")
PY

echo "== memory with five pages loaded"
rm -f "$work/requests"
"$app" 2>/dev/null &
app_pid=$!
# Until every page was asked for, then a moment for the engine to lay them out.
for _ in $(seq 300); do
  (( $(grep -c '^/page' "$work/requests" 2>/dev/null || echo 0) >= 5 )) && break
  sleep 0.1
done
sleep 3
python3 - "$app_pid" <<'PY'
import os, sys

def children(pid):
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return found

def tree(pid):
    pids, todo = [], [pid]
    while todo:
        p = todo.pop()
        pids.append(p)
        todo += children(p)
    return pids

def rollup(pid):
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if parts[0] in ("Rss:", "Pss:"):
                values[parts[0][:-1]] = int(parts[1])
    return values

pids = tree(int(sys.argv[1]))
rss = pss = 0
for p in pids:
    v = rollup(p)
    rss += v.get("Rss", 0)
    pss += v.get("Pss", 0)
print(f"processes: {len(pids)}")
print(f"RSS sum: {rss / 1024:.0f} MB   PSS sum: {pss / 1024:.0f} MB   (target < 400 MB)")
PY
