# Sourced: makes $work/site with five small pages of three media links each and a home folder
# $work/home whose settings restore one tab on each page, serves the site on 127.0.0.1 and sets
# $base to its address and $server_pid to the server. Needs $work and $root.
site=$work/site
mkdir -p "$site" "$work/home/config"
titles=("Evening Concert Recordings" "Field Sounds & Birdsong" "Lecture Series: Acoustics"
        "Morning Radio Archive" "Live Session Videos")
for i in 1 2 3 4 5; do
  title=${titles[i-1]//&/&amp;}
  cat >"$site/page$i.html" <<PAGE
<!doctype html><html><head><meta charset="utf-8"><title>$title</title>
<style>body{font-family:sans-serif;margin:2em;color:#222}a{display:block;margin:.4em 0}</style>
</head><body><h1>$title</h1><p>Three recordings of this week:</p>
<a href="media/opening-theme-$i.mp3">Opening theme (MP3)</a>
<a href="media/full-set-$i.mp4">Full set (video)</a>
<a href="media/interview-$i.m4a">Interview (AAC)</a>
</body></html>
PAGE
done

python3 "$root/bench/tools/serve_folder.py" "$site" "$work/requests" >"$work/port" &
server_pid=$!
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.05; done
base=http://127.0.0.1:$(head -n1 "$work/port")

# The tabs a previous run left open.
python3 - "$work/home/config/settings.json" "$base" <<'PY'
import json, sys
path, base = sys.argv[1], sys.argv[2]
settings = {"tab order": ["1", "2", "3", "4", "5"]}
for i in range(1, 6):
    settings[f"saved url {i}"] = f"{base}/page{i}.html"
    settings[f"saved referer {i}"] = f"{base}/page{i}.html"
with open(path, "w") as f:
    json.dump(settings, f, indent=2)
PY
