# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the match scripts: where the match runner (in the shared folder beside the
# repository) and the openings (in the repository) are, and how each opponent is configured,
# so the gauntlet and the soak play the same opponents.
repository=$(cd "$(dirname "$0")/../.." && pwd)
match=$repository/../shared/tools/match
openings=$repository/tests/data/openings.epd
PATH=$PATH:/usr/games
# ms of move overhead for the stockfish opponents: enough for the soak's fastest clocks
# (1+0.01); a script may set it first.
stockfish_overhead=${stockfish_overhead:-100}

# One word, single-quoted for eval.
quote() {
  printf "'%s' " "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

# The path of PROGRAM, or a message naming its Debian PACKAGE and a failure.
program_path() {
  command -v "$1" || { echo "$1 is not installed (apt-get install $2)" >&2; return 2; }
}

# Prints, quoted for eval, the match runner's engine words for OPPONENT: one thread, a 16 MiB
# table, no own book; "self" is a second process of ENGINE. Fails on an unknown name or a
# program that is not installed.
#   words=$(opponent_words OPPONENT ENGINE) || exit 2; eval "set -- $words"
opponent_words() {
  case $1 in
    self) quote "cmd=$2"; quote option.Threads=1 ;;
    glaurung) path=$(program_path glaurung glaurung) || return 2
              quote "cmd=$path"; quote option.Threads=1; quote option.OwnBook=false; quote option.Ponder=false ;;
    toga2) path=$(program_path toga2 toga2) || return 2
           quote "cmd=$path"; quote "option.Number of Threads=1"; quote option.OwnBook=false ;;
    ethereal) path=$(program_path ethereal-chess ethereal-chess) || return 2
              quote "cmd=$path"; quote option.Threads=1 ;;
    sf[0-9]*) path=$(program_path stockfish stockfish) || return 2
              quote "cmd=$path"; quote option.Threads=1; quote "option.Move Overhead=$stockfish_overhead"
              quote option.UCI_LimitStrength=true; quote "option.UCI_Elo=${1#sf}" ;;
    *) echo "unknown opponent $1" >&2; return 2 ;;
  esac
  quote option.Hash=16
}

# The RESULT line of a match log, or where to look when there is none.
result_line() {
  grep '^RESULT' "$1" || echo "no RESULT line: see $1"
}
