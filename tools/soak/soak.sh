#!/bin/sh
# Soak test: plays the engine under many clocks and settings with the match runner, one run after
# the other, and prints each run's RESULT line; any forfeit, illegal move, crash or stall shows there.
#
#   tools/soak/soak.sh [-o OUT_DIR] ENGINE [RUN...]
#
# RUN names rows of the table below (default: all). Opponents (set up in tools/common/match.sh):
# "self" is a second process of ENGINE; sfNNNN is Debian's stockfish limited to NNNN Elo; ethereal
# and toga2 are Debian's engines. OUT_DIR gets <run>.log and <run>.pgn per run.
set -eu

out=soak
while getopts o: flag; do
  case $flag in
    o) out=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-o OUT_DIR] ENGINE [RUN...]" >&2; exit 2; }
engine=$(realpath "$1")
shift

. "$(dirname "$0")/../common/match.sh"
mkdir -p "$out"

# run games tc concurrency threads hash ponder opponent
runs="\
fast-t1-h1         200 1+0.01  6  1    1 false sf2000
fast-t1-h256       200 1+0.01  6  1  256 false self
fast-t1-h8         200 1+0.01  6  1    8 false ethereal
fast-t4-h64-ponder 100 1+0.01  2  4   64 true  self
mid-t4-h256-ponder  60 10+0.1  2  4  256 true  ethereal
slow-t1-h128        48 60+0.6 12  1  128 false sf2400"

# Plays one row of the table; $1 is the row.
play() {
  # shellcheck disable=SC2086 # the row is split into its fields on purpose
  set -- $1
  name=$1 games=$2 tc=$3 concurrency=$4 threads=$5 hash=$6 ponder=$7 opponent=$8
  words=$(opponent_words "$opponent" "$engine") || exit 2
  eval "set -- $words"
  "$match" --engine name=vek "cmd=$engine" "option.Threads=$threads" "option.Hash=$hash" \
    "option.Ponder=$ponder" --engine name="$opponent" "$@" \
    --tc "$tc" --games "$games" --concurrency "$concurrency" --openings "$openings" \
    --seed "$games$concurrency" --pgn "$out/$name.pgn" > "$out/$name.log" 2>&1
  printf '%-19s %4s games %-7s Threads %s Hash %3s Ponder %-5s vs %-8s ' \
    "$name" "$games" "$tc" "$threads" "$hash" "$ponder" "$opponent"
  result_line "$out/$name.log"
}

echo "$runs" | while read -r row; do
  [ $# -eq 0 ] || case " $* " in *" ${row%% *} "*) ;; *) continue ;; esac
  play "$row"
done
