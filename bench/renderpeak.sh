#!/usr/bin/env bash
# What xsltproc holds while it renders each page of a game, against the page's XML:
# the figures behind the memory that generate-pages budgets for each rendering
# (src/publish/PageRender.cc). Run it on a game whose pages are written, such as
# one of bench/run.sh's:
#
#   bench/renderpeak.sh bench/out/game-10000
#
# Each page is rendered alone, as generate-pages renders it (the updates and
# headlines pages twice, with the public and the umpire's sheet), under GNU time;
# the table gives the XML's size, the peak, the peak per byte of XML above
# xsltproc's own few megabytes (the smallest page's peak), and the estimate the
# program makes. Output goes to a scratch folder, never over the pages.
set -euo pipefail
game=${1:?usage: renderpeak.sh GAME_FOLDER}
config=$game/config.xml
setting() { sed -n "s|.*<property name=\"$1\">\\([^<]*\\)</property>.*|\\1|p" "$config" | head -1; }
pages=$(setting path-to-pages)
xsl=$(setting xsl-file)
admin=$(setting admin-xsl-file)
updates=$(setting updates-page-name)
headlines=$(setting headlines-page-name)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
[ -x /usr/bin/time ] || { echo "renderpeak: GNU time is missing (apt-get install time)" >&2; exit 1; }

peak() { # peak KB of one rendering: sheet xml
  /usr/bin/time -f '%M' -o "$scratch/time" /usr/bin/xsltproc --novalid -o "$scratch/out.html" "$1" "$2"
  tail -1 "$scratch/time"
}
base_kb=
rows=()
for xml in $(ls -S -r "$pages"*.xml); do
  name=$(basename "$xml" .xml)
  sheets=("$xsl")
  case "$name" in "$updates" | "$headlines") sheets+=("$admin") ;; esac
  for sheet in "${sheets[@]}"; do
    kb=$(peak "$sheet" "$xml")
    [ -n "$base_kb" ] || base_kb=$kb  # the smallest page: xsltproc's own
    rows+=("$name $(basename "$sheet") $(stat -c %s "$xml") $kb")
  done
done
printf '| page | sheet | XML MB | peak MB | (peak - %s MB) / XML | estimate MB |\n' "$((base_kb / 1024))"
printf '|---|---|---:|---:|---:|---:|\n'
for row in "${rows[@]}"; do
  set -- $row
  awk -v page="$1" -v sheet="$2" -v bytes="$3" -v kb="$4" -v base="$base_kb" 'BEGIN {
    ratio = bytes > 100000 ? sprintf("%.1f×", (kb - base) * 1024 / bytes) : "";
    printf "| %s | %s | %.2f | %.0f | %s | %.0f |\n", page, sheet, bytes / 1048576, kb / 1024,
      ratio, (8 * 1048576 + 25 * bytes) / 1048576 }'
done
