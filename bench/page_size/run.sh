#!/usr/bin/env bash
# Size of the page as the program embeds it: JavaScript and CSS gzipped
# (level 9), fonts and images apart.
#
#   bench/page_size/run.sh [DIST]     (default: frontend/dist, built if missing)
#
# Goal: JavaScript + CSS gzipped at most 250 KB (256 000 bytes).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dist="${1:-$root/frontend/dist}"
if [[ ! -f "$dist/index.html" ]]; then
  (cd "$root/frontend" && npm run --silent build)
fi

gzipped() { gzip -9 -c "$1" | wc -c; }

declare -A raw=() packed=()
for kind in code font image other; do raw[$kind]=0; packed[$kind]=0; done
while IFS= read -r -d '' file; do
  case "${file,,}" in
    *.js|*.mjs|*.css) kind=code ;;
    *.woff|*.woff2|*.ttf|*.otf) kind=font ;;
    *.png|*.jpg|*.jpeg|*.svg|*.gif|*.webp|*.ico) kind=image ;;
    *) kind=other ;;
  esac
  raw[$kind]=$(( ${raw[$kind]} + $(stat -c %s "$file") ))
  packed[$kind]=$(( ${packed[$kind]} + $(gzipped "$file") ))
done < <(find "$dist" -type f -print0)

printf '%-28s %10s %10s\n' "" "bytes" "gzipped"
printf '%-28s %10d %10d\n' "JavaScript + CSS" "${raw[code]}" "${packed[code]}"
printf '%-28s %10d %10d\n' "fonts" "${raw[font]}" "${packed[font]}"
printf '%-28s %10d %10d\n' "images" "${raw[image]}" "${packed[image]}"
printf '%-28s %10d %10d\n' "other (index.html, ...)" "${raw[other]}" "${packed[other]}"
goal=256000
verdict=$([[ ${packed[code]} -le $goal ]] && echo "within" || echo "OVER")
awk -v bytes="${packed[code]}" -v verdict="$verdict" \
  'BEGIN { printf "JavaScript + CSS gzipped: %.1f KB, %s the goal of 250 KB\n", bytes / 1024, verdict }'
