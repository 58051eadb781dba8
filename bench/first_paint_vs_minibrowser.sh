#!/usr/bin/env bash
# Start-up to first paint of Korvel beside WebKitGTK's MiniBrowser loading a blank page of the
# same colour, in one run: the two programs take turns (one start each per round), so that the
# load of a busy machine falls on both alike, and the medians and their ratio are printed.
#   bench/first_paint_vs_minibrowser.sh [ROUNDS] [RRGGBB] [BUILD_DIR]
# Run it under an X server, e.g.
#   xvfb-run -a -s "-screen 0 1600x1000x24" bench/first_paint_vs_minibrowser.sh 15
# Extra programs to compare (each a command line, the program by its full path) can be given in
# KORVEL_FIRST_PAINT_ALSO, separated by ";", e.g.
#   KORVEL_FIRST_PAINT_ALSO="/usr/bin/env WEBKIT_SKIA_ENABLE_CPU_RENDERING=0 build/korvel"
set -euo pipefail

rounds=${1:-15}
colour=${2:-161616}
build=${3:-build}
probe="$build/korvel-first-paint"
minibrowser=${MINIBROWSER:-/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
page="file://$work/blank.html"
printf "<!DOCTYPE html><html><body style='margin:0;background:#%s'></body></html>" "$colour" \
  >"$work/blank.html"

for needed in "$probe" "$build/korvel" "$minibrowser"; do
  [[ -x $needed ]] || { echo "first paint: $needed is missing" >&2; exit 1; }
done

programs=("$build/korvel" "$minibrowser $page")
labels=("korvel" "MiniBrowser")
if [[ -n ${KORVEL_FIRST_PAINT_ALSO:-} ]]; then
  IFS=';' read -r -a also <<<"$KORVEL_FIRST_PAINT_ALSO"
  for command in "${also[@]}"; do
    programs+=("$command")
    labels+=("$command")
  done
fi

declare -A times
for ((round = 1; round <= rounds; ++round)); do
  for i in "${!programs[@]}"; do
    # shellcheck disable=SC2086 # each entry is a command line
    line=$("$probe" 1 "$colour" ${programs[$i]})
    ms=$(sed -n 's/.*(runs: \(-\?[0-9]*\)).*/\1/p' <<<"$line")
    times[$i]+="$ms "
  done
done

# The painted runs of a list, one a line; a run that painted nothing within 20 s reads -1.
painted() { tr ' ' '\n' | grep -E '^[0-9]+$' | sort -n; }
median() { painted | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
unpainted() { tr ' ' '\n' | grep -c -- '^-' || true; }
spread() {
  painted |
    awk '{ v[NR] = $1 } END { printf "%d-%d, quartiles %d-%d", v[1], v[NR], v[int(NR / 4) + 1], v[int(3 * NR / 4) + 1] }'
}

reference=$(median <<<"${times[1]}")
echo "first paint, $rounds interleaved rounds, load $(cut -d' ' -f1-3 /proc/loadavg)"
for i in "${!programs[@]}"; do
  m=$(median <<<"${times[$i]}")
  ratio=$(awk -v a="$m" -v b="$reference" 'BEGIN { printf "%.2f", a / b }')
  echo "  ${labels[$i]}: median $m ms (${ratio}x MiniBrowser; range $(spread <<<"${times[$i]}"))"
  echo "    runs: ${times[$i]}($(unpainted <<<"${times[$i]}") without a paint in 20 s)"
  [[ $i == 1 ]] && continue
  # Each start against MiniBrowser's in the same round: less of the machine's drift between rounds.
  paste -d' ' <(tr ' ' '\n' <<<"${times[$i]}") <(tr ' ' '\n' <<<"${times[1]}") |
    awk '$1 > 0 && $2 > 0 { print $1 / $2 }' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR) printf "    round by round: median %.2fx, quartiles %.2f-%.2fx\n", v[int((NR + 1) / 2)], v[int(NR / 4) + 1], v[int(3 * NR / 4) + 1] }'
done
