#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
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

# The rows up to slow-t4-h64-ponder add up to 10,013 games: about 80 minutes on 15 cores as two
# lanes of rows side by side, each row keeping about 8 threads busy (concurrency × threads, doubled
# with Ponder). The clock-* rows (1,410 games, about 35 minutes the same way) play every form of the
# clock: repeating controls (movestogo), increment only, Move Overhead 0 and 100, Threads 1 to 8.
# The fast rows give Vek a Move Overhead of 10 ms, the pipe and scheduling delay of a busy machine;
# the others 0.
# run games tc concurrency threads hash ponder overhead opponent
runs="\
fast-t1-h1         2040 1+0.01  6  1    1 false 10 sf2000
fast-t1-h256       2000 1+0.01  6  1  256 false 10 self
fast-t1-h8         1535 1+0.01  6  1    8 false 10 ethereal
fast-t1-h2         2000 1+0.01  6  1    2 false 10 toga2
fast-t2-h16-ponder 1000 1+0.01  2  2   16 true  10 self
fast-t4-h64-ponder  500 1+0.01  1  4   64 true  10 self
fast-t8-h32         400 1+0.01  1  8   32 false 10 toga2
mid-t1-h16          400 10+0.1  6  1   16 false  0 glaurung
mid-t2-h256-ponder   60 10+0.1  2  2  256 true   0 ethereal
mid-t8-h128          40 10+0.1  1  8  128 false  0 self
slow-t1-h128         30 60+0.6  6  1  128 false  0 sf2400
slow-t4-h64-ponder    8 60+0.6  1  4   64 true   0 self
clock-fast-t1        600 1+0.01  6  1   16 false  0 self
clock-fast-t1-mo100  200 1+0.01  4  1   16 false 100 sf2000
clock-rep-t1         300 40/4    6  1   16 false  0 self
clock-rep-t2-ponder   40 40/10   2  2   16 true  100 self
clock-inc-t1         200 0.01+0.1  6  1   16 false  0 self
clock-inc-t4-mo100    30 0.01+0.3  2  4   64 false 100 self
clock-mid-t8          30 5+0.05  1  8   32 false  0 self
clock-slow-t1         10 60+0.6  5  1  128 false  0 sf2400"

# Plays one row of the table; $1 is the row.
play() {
  # shellcheck disable=SC2086 # the row is split into its fields on purpose
  set -- $1
  name=$1 games=$2 tc=$3 concurrency=$4 threads=$5 hash=$6 ponder=$7 overhead=$8 opponent=$9
  words=$(opponent_words "$opponent" "$engine") || exit 2
  eval "set -- $words"
  "$match" --engine name=vek "cmd=$engine" "option.Threads=$threads" "option.Hash=$hash" \
    "option.Ponder=$ponder" "option.Move Overhead=$overhead" --engine name="$opponent" "$@" \
    --tc "$tc" --games "$games" --concurrency "$concurrency" --openings "$openings" \
    --seed "$games$concurrency" --pgn "$out/$name.pgn" > "$out/$name.log" 2>&1
  printf '%-19s %4s games %-7s Threads %s Hash %3s Ponder %-5s Move Overhead %2s vs %-8s ' \
    "$name" "$games" "$tc" "$threads" "$hash" "$ponder" "$overhead" "$opponent"
  result_line "$out/$name.log"
}

echo "$runs" | while read -r row; do
  [ $# -eq 0 ] || case " $* " in *" ${row%% *} "*) ;; *) continue ;; esac
  play "$row"
done
