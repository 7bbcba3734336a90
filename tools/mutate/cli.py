"""The command: which mutants to try, trying them, what to print."""

import argparse
import fcntl
import os
import re
import signal
import subprocess
import time

from . import ROOT, log
from .build import Sources, configured_sources, tests_naming
from .equivalents import EQUIVALENTS, Equivalents
from .mutants import ALL, generate, unified_diff
from .packaging import kind, sources as packaging_sources
from .runner import Interrupted, Preset, _interrupt, baseline, cache_kept, judge, kills_by_test
from .state import Journal, State, context_hash, restore, sha256, tree_files

HUNK = re.compile(r"^@@ -\d+(?:,\d+)? \+(\d+)(?:,(\d+))? @@", re.MULTILINE)


def git(*args):
    return subprocess.run(["git", *args], cwd=ROOT, capture_output=True, text=True, check=True).stdout


# Where the sources the tool mutates live: the program's, and what ships it.
MUTATED = ("src/", "cmake/", "windows/", "packaging/", "tools/")


def mutated(path):
    return path.startswith("src/") and path.endswith((".cpp", ".h")) or kind(path) is not None


def changed_lines(base):
    """{source the tool mutates: the numbers of its lines that differ from where this
    branch left `base`, committed or not; None for a new file, all of it}."""
    try:
        fork = git("merge-base", base, "HEAD").strip()
    except subprocess.CalledProcessError as e:
        raise SystemExit(f"mutate: no common ancestor with {base}: {e.stderr.strip()}")
    out = lines_of_diff(git("diff", "--unified=0", "--no-color", "--no-renames", fork, "--", *MUTATED))
    for name in git("ls-files", "--others", "--exclude-standard", "--", *MUTATED).split():
        out[name] = None
    return {n: lines for n, lines in out.items() if mutated(n) and (ROOT / n).is_file()}


def lines_of_diff(diff):
    """{file: the new side's line numbers} of a diff made with --unified=0."""
    out, current = {}, None
    for line in diff.splitlines():
        if line.startswith("+++ "):
            current = line[6:] if line.startswith("+++ b/") else None
            if current:
                out.setdefault(current, set())
        elif current and line.startswith("@@"):
            m = HUNK.match(line)
            first, count = int(m.group(1)), int(m.group(2) or 1)
            out[current].update(range(first, first + count))
    return out


def touches(mutant, source, lines):
    """Whether the mutant changes one of these lines (all of them: None)."""
    if lines is None:
        return True
    first = source.count("\n", 0, mutant.start) + 1
    last = source.count("\n", 0, max(mutant.start, mutant.end - 1)) + 1
    return any(n in lines for n in range(first, last + 1))


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="mutate", formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Mutation testing of quillet's sources and of what ships it: by default, of the lines "
                    "that differ from main.")
    parser.add_argument("files", nargs="*", help="only these source files or folders, relative to the top of "
                                                   "the tree")
    parser.add_argument("--whole", action="store_true",
                        help="every line of the files (of those named, else of those that differ from --base)")
    parser.add_argument("--base", default="main", help="the branch the changed lines are found against (main)")
    parser.add_argument("--budget", type=float, metavar="MINUTES",
                        help="start no mutant after this many minutes; the next run goes on from there")
    parser.add_argument("--list", action="store_true", help="print each mutant's line and key, run nothing")
    parser.add_argument("--preset", choices=("native", "windows"), help="judge every file with this preset only")
    parser.add_argument("--exclude-tests", metavar="REGEX",
                        help="leave out the tests whose names match, e.g. '^e2e_load$' (as ctest -E)")
    parser.add_argument("--with-long", action="store_true",
                        help="run the tests labelled long too (e2e_load_long, the soak run)")
    parser.add_argument("--operators", metavar="LIST",
                        help=f"only these operators, comma-separated, of: {','.join(ALL)}")
    parser.add_argument("--jobs", "-j", type=int, default=2, help="tests run side by side (default: 2)")
    parser.add_argument("--timeout-factor", type=float, default=5.0,
                        help="a test that takes this many times its unmutated time, when that is less than "
                             "its CTest time-out, counts as hung (default: %(default)s)")
    parser.add_argument("--timeout-floor", type=float, default=30.0, help="but at least this many seconds")
    parser.add_argument("--build-timeout", type=float, default=900.0, help="seconds a build may take")
    parser.add_argument("--fresh", action="store_true", help="forget what earlier runs found for these files, and test the unmutated tree again")
    parser.add_argument("--no-baseline", action="store_true",
                        help="trust that the unmutated tree passes; time-outs from the last baseline run")
    parser.add_argument("--verbose", "-v", action="store_true", help="print the output of failed builds")
    return parser.parse_args(argv)


def chosen_files(args):
    """[(file, the lines to mutate or None for all of them)]."""
    named = []
    for f in (os.path.relpath(os.path.abspath(f), ROOT) for f in args.files):
        if (ROOT / f).is_dir():  # a folder: the sources in it the tool mutates
            named += [p for p in git("ls-files", "--", f).split() if mutated(p)]
        elif (ROOT / f).is_file():
            if not mutated(f):
                raise SystemExit(f"mutate: {f} is none of the sources the tool mutates")
            named.append(f)
        else:
            raise SystemExit(f"mutate: no such file: {f}")
    if args.whole and named:
        return [(f, None) for f in named]
    changed = changed_lines(args.base)
    if not named:
        return [(f, None if args.whole else lines) for f, lines in sorted(changed.items())]
    for f in named:
        if f not in changed:
            log(f"mutate: {f}: no line differs from {args.base} (--whole mutates all of it)")
    return [(f, changed[f]) for f in named if f in changed]


def main(argv=None):
    args = parse_arguments(argv)
    operators = set(args.operators.split(",")) if args.operators else set(ALL)
    if operators - set(ALL):
        raise SystemExit(f"mutate: unknown operators: {', '.join(sorted(operators - set(ALL)))}")

    state_dir = ROOT / "build"
    state_dir.mkdir(exist_ok=True)
    lock = open(state_dir / "mutate.lock", "w")
    journal = Journal(state_dir / "mutate-journal.json")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        journal.recover(log)
        originals = {}
    except BlockingIOError:
        if not args.list:
            raise SystemExit("mutate: another run is going on in this tree")
        originals = journal.originals()  # that run's mutant is in the tree: list from the original

    chosen = chosen_files(args)
    files = [f for f, _ in chosen]
    equivalents_path = ROOT / EQUIVALENTS
    equivalents = Equivalents(equivalents_path.read_text(encoding="utf-8") if equivalents_path.exists() else "")
    for problem in equivalents.problems:
        log(f"{EQUIVALENTS}: {problem}")

    plan = []  # (path, source, mutants)
    for f, lines in chosen:
        source = originals[f] if f in originals else (ROOT / f).read_text(encoding="utf-8")
        every = generate(f, source)
        for m in every:
            equivalents.match(m.key)  # so that an entry no mutant of the file has any more shows below
        plan.append((f, source, [m for m in every if m.operator in operators and touches(m, source, lines)]))
    for line in equivalents.unused_for(files):
        log(f"orphaned equivalents entry (no mutant of its file has its key now): {line}")

    if args.list:
        for f, source, mutants in plan:
            for m in mutants:
                print(f"{m.path}:{m.line}: {m.key}")
        return 0

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, _interrupt)

    state = State(state_dir / "mutate-state.json", forget=files if args.fresh else ())
    deadline = time.monotonic() + args.budget * 60 if args.budget is not None else None
    counts = dict(killed=0, timed_out=0, survived=0, not_compiled=0, equivalent=0, excluded=0, earlier=0, left=0)
    spent = dict(mutants=0, build=0.0, tests=0.0, total=0.0, killed=[], survived=[])
    survivors = []
    presets = {}
    built = set()
    all_files = tree_files()
    status = 0
    known_sources = []

    def sources():
        if not known_sources:
            known_sources.append(Sources(*(configured_sources(name) for name in ("native", "windows"))))
        return known_sources[0]

    try:
        total = sum(len(m) for _, _, m in plan)
        done = 0
        for f, source, mutants in plan:
            original = source.encode("utf-8")
            results = state.results(f, sha256(original))
            context = context_hash(all_files, leaving_out=f)
            for m in mutants:
                done += 1
                matched = equivalents.match(m.key)
                if matched:
                    counts["excluded" if matched[1] else "equivalent"] += 1
                    continue
                earlier = results.get(m.key)
                if earlier and (earlier["outcome"] != "survived" or earlier.get("context") == context):
                    counts["earlier"] += 1
                    record(counts, survivors, m, source, earlier)
                    continue
                if deadline is not None and time.monotonic() >= deadline:
                    counts["left"] += 1
                    continue
                started = time.monotonic()
                timing = dict(build=0.0, tests=0.0)
                judged_by = []
                for name in [args.preset] if args.preset else sources().presets_for(f):
                    if name not in presets:
                        # Only once it is needed, and with the tree unmutated: a Wine prefix is slow to make.
                        setting_up = time.monotonic()
                        presets[name] = Preset(name, args)
                        presets[name].prepare(log)
                        baseline(presets[name], state, all_files, log, skip=args.no_baseline)
                        started += time.monotonic() - setting_up  # not the mutant's cost
                    presets[name].kills = kills_by_test(results)
                    presets[name].packaging = tests_naming(presets[name].tests, f) if kind(f) else None
                    journal.save(f, original)
                    with cache_kept(presets[name].build_dir, kind(f) == "cmake"):
                        try:
                            (ROOT / f).write_bytes(m.apply(source).encode("utf-8"))
                            built.add(name)
                            outcome = judge(presets[name], args, timing)
                        finally:
                            restore(ROOT / f, original, journal)
                    judged_by.append(name)
                    if outcome["outcome"] != "survived":
                        break
                outcome["preset"] = "+".join(judged_by)
                elapsed = time.monotonic() - started
                spent["mutants"] += 1
                spent["total"] += elapsed
                spent["build"] += timing["build"]
                spent["tests"] += timing["tests"]
                if outcome["outcome"] in ("killed", "survived"):
                    spent[outcome["outcome"]].append(elapsed)
                outcome["context"] = context
                results[m.key] = outcome
                state.save()
                record(counts, survivors, m, source, outcome)
                log(f"[{done}/{total}] {m.path}:{m.line} {m.operator}: {describe(outcome)} ({elapsed:.1f} s)")
    except Interrupted as e:
        log(f"mutate: interrupted by {e}; the tree is as it was")
        status = 130
    except KeyboardInterrupt:
        log("mutate: interrupted; the tree is as it was")
        status = 130
    finally:
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(signum, signal.SIG_IGN)
        journal.recover(log)  # when a second signal cut the restore short
        if status == 0:
            # Leaves the build folders holding the programs of the unmutated tree again.
            for name in sorted(built):
                presets[name].build()
        for p in presets.values():
            p.stop()
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(signum, signal.SIG_DFL)

    if survivors:
        print(f"\n{len(survivors)} surviving mutant{'s' if len(survivors) != 1 else ''}:")
        for m, source, outcome in survivors:
            print(f"\n{m.path}:{m.line}: {m.operator} survived ({outcome['preset']})")
            print(unified_diff(m, source), end="")
            print(f"key: {m.key}")
    print(closing_line(counts, spent))
    return status or (1 if survivors else 0)


def record(counts, survivors, mutant, source, outcome):
    kind = outcome["outcome"]
    if kind == "killed":
        counts["killed"] += 1
        if outcome.get("timed_out"):
            counts["timed_out"] += 1
    elif kind == "survived":
        counts["survived"] += 1
        survivors.append((mutant, source, outcome))
    else:
        counts["not_compiled"] += 1


def describe(outcome):
    kind = outcome["outcome"]
    if kind == "killed":
        return f"killed by {', '.join(outcome['by'])} [{outcome['preset']}]"
    if kind == "not compiled":
        return "does not compile" + (f": {outcome['note']}" if outcome.get("note") else "")
    return f"SURVIVED [{outcome['preset']}]"


def closing_line(counts, spent):
    tried = counts["killed"] + counts["survived"] + counts["not_compiled"]
    line = (f"mutate: {tried} tried: {counts['killed']} killed"
            + (f" ({counts['timed_out']} of them by a time-out)" if counts["timed_out"] else "")
            + f", {counts['survived']} survived, {counts['not_compiled']} did not compile;"
            + f" {counts['equivalent']} skipped as equivalent")
    if counts["excluded"]:
        line += f", {counts['excluded']} left out by a pattern of {EQUIVALENTS}"
    if counts["earlier"]:
        line += f"; {counts['earlier']} of the tried judged in an earlier run"
    if spent["mutants"]:
        n = spent["mutants"]
        each = [f"{kind} {sum(spent[kind]) / len(spent[kind]):.1f} s" for kind in ("killed", "survived") if spent[kind]]
        line += (f"; {spent['total'] / n:.1f} s per mutant run now ({', '.join(each)};"
                 f" of all, build {spent['build'] / n:.1f} s, tests {spent['tests'] / n:.1f} s)")
    if counts["left"]:
        line += f"; budget spent, {counts['left']} left for the next run"
    return line
