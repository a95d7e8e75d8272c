#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays one engine against Debian's engines with the match runner and prints each match's RESULT line.
#
#   tools/gauntlet/gauntlet.sh [-g GAMES] [-t TC] [-c CONCURRENCY] [-o OUT_DIR] ENGINE [OPPONENT...]
#
# OPPONENT is one of glaurung, toga2, ethereal, sf2000, sf2400, sf2800 (default: all six) or self.
# All matches run at once, each with CONCURRENCY games in parallel; every engine gets one thread and
# a 16 MiB table (opponents as set up in tools/common/match.sh: own books off), stockfish keeps 50 ms
# for move overhead.
# OUT_DIR gets <opponent>.log and <opponent>.pgn per match. Needs the packages glaurung, toga2,
# ethereal-chess and stockfish.
set -eu

games=200 tc=10+0.1 concurrency=2 out=gauntlet
while getopts g:t:c:o: flag; do
  case $flag in
    g) games=$OPTARG ;;
    t) tc=$OPTARG ;;
    c) concurrency=$OPTARG ;;
    o) out=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-g GAMES] [-t TC] [-c CONCURRENCY] [-o OUT_DIR] ENGINE [OPPONENT...]" >&2; exit 2; }
engine=$(realpath "$1")
shift
[ $# -ge 1 ] || set -- glaurung toga2 ethereal sf2000 sf2400 sf2800

stockfish_overhead=50
. "$(dirname "$0")/../common/match.sh"
mkdir -p "$out"

# Plays the match against $1 in the background.
play() {
  opponent=$1
  words=$(opponent_words "$opponent" "$engine") || exit 2
  eval "set -- $words"
  "$match" --engine name=vek "cmd=$engine" option.Hash=16 --engine name="$opponent" "$@" \
    --tc "$tc" --games "$games" --concurrency "$concurrency" --openings "$openings" \
    --pgn "$out/$opponent.pgn" > "$out/$opponent.log" 2>&1 &
}

for opponent in "$@"; do
  opponent_words "$opponent" "$engine" > /dev/null || exit 2
done
for opponent in "$@"; do
  play "$opponent"
done
wait
for opponent in "$@"; do
  printf '%-9s ' "$opponent"
  result_line "$out/$opponent.log"
done
