"""Mutation testing for quillet: single realistic faults put into the sources and
into what ships them, one at a time, to find the ones no test notices.

    python3 tools/mutate                                  # the lines of src/ that differ from main
    python3 tools/mutate --budget 30 src/cli/parser.cpp   # those of one file, 30 minutes at most
    python3 tools/mutate --whole src/cli/jaro.cpp --list  # every mutant of a file, run nothing

Each mutant is one small edit of one file (a flipped comparison, a boundary
moved, a constant off by one, a lost statement, two statements swapped, a
wrong return value, a sibling enumerator, a call of its sibling, a guard
dropped, an argument replaced by a constant of its type, a character predicate
narrowed to one character). For each: apply it, rebuild incrementally, run the
suites, put the file back. A mutant that some test fails on is killed; one that
every test passes is a survivor, printed with its diff and its key. A survivor
that changes no behaviour goes, with its key and the reason, into
tools/mutate/equivalents.txt, and is skipped from then on.

The modules, along the seams of the work:
  parse           clang's parser (python3-clang-19): a source with its build's flags,
                  the constants of system headers
  syntax          from clang's tree: tokens, function bodies, statements, operators
  knowledge       what the file can see declared: enums, sibling functions, predicates
  operators       the first ten operators; calls, conditions: the four after them
  packaging       what ships: the packaging sources and their three operators
  mutants         a mutant, its key (the function and the statement's tokens,
                  which no reformat changes) and diff; every mutant of a file
  build           what the builds know: which sources each compiles, the tests'
                  labels and time-outs
  runner          a mutant built and judged: stages of tests, time-outs, Wine
  state, equivalents   results kept by content, the journal, the equivalents list
  cli             the command

Which suites judge a file, from the builds' compile_commands.json: a source only
the Windows build compiles, by that build, its tests under Wine (private
prefix); any other by the native build, and a survivor there again under Wine
when code only the Windows build compiles includes its header. The tests run in
stages by their CTest labels (unit first, slow last, long only when asked), each
within its CTest time-out.

Results are kept in build/mutate-state.json, keyed by the file's content and
the mutant's key, so a stopped run resumes and an edit of the file starts it
afresh. A survivor is tried again once anything else in the tree has changed
(a new test, most likely); a killed mutant stays killed until its file changes.
The tree is never left mutated: the original is journalled before each edit and
put back on every exit, and a run that finds a journal restores from it first.
A mutant of a CMake script leaves the build's cache as it found it.
"""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def log(message):
    print(message, file=sys.stderr, flush=True)
