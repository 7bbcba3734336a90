"""Running a mutant: the builds, the suites in stages, time-outs, the Wine prefix."""

import contextlib
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

from . import ROOT, log
from . import build as tree_build
from .state import context_hash


class Interrupted(Exception):
    pass


def _interrupt(signum, frame):
    raise Interrupted(signal.Signals(signum).name)


current_child = None


def run(command, env=None, timeout=None, cwd=ROOT):
    """Runs a command in its own process group; returns (status, output, timed out).
    The whole group is killed on a timeout or an interruption."""
    global current_child
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, start_new_session=True)
    current_child = process
    try:
        output, _ = process.communicate(timeout=timeout)
        return process.returncode, output.decode("utf-8", "replace"), False
    except subprocess.TimeoutExpired:
        _kill_group(process)
        output, _ = process.communicate()
        return None, output.decode("utf-8", "replace"), True
    except BaseException:
        _kill_group(process)
        raise
    finally:
        current_child = None


def _kill_group(process):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=5)
            return
        except subprocess.TimeoutExpired:
            continue




@contextlib.contextmanager
def cache_kept(build_dir, keep):
    """With `keep`, the build folder's CMakeCache.txt afterwards as it was before. A mutant of a CMake
    script can leave entries in the cache (CPack makes its CPACK_BINARY_* options when CPACK_GENERATOR
    is not set), and every later configure would keep them, so the mutants after it would be judged by
    a build the unmutated tree never makes. A cache put back is newer than build.ninja: the next build
    configures again from it."""
    cache = Path(build_dir) / "CMakeCache.txt"
    before = cache.read_bytes() if keep and cache.exists() else None
    try:
        yield
    finally:
        if before is not None and (not cache.exists() or cache.read_bytes() != before):
            cache.write_bytes(before)


class Preset:
    """A CMake preset with its build folder, the environment its tests need, and
    its tests cut into stages by their CTest labels: the unit tests first, the
    slow ones last, the long ones only when asked for."""

    def __init__(self, name, args):
        self.name = name
        self.wine = name == "windows"
        self.build_dir = ROOT / tree_build.BUILD_DIRS[name]
        self.env = dict(os.environ)
        self.args = args
        self.stages = []
        self.durations = {}  # test name -> seconds its unmutated run took
        self.limits = {}  # test name -> CTest's time-out
        self.first = set()  # tests to try before the others of their stage
        self.packaging = None  # for a packaging source: the tests that name it, to try first
        self.kills = {}  # test name -> mutants of the file being judged that it killed
        self.wine_home = None

    def prepare(self, log):
        if not (self.build_dir / "build.ninja").exists():
            log(f"configuring the {self.name} preset")
            status, output, _ = run(["cmake", "--preset", self.name], env=self.env)
            if status != 0:
                raise SystemExit(f"mutate: cmake --preset {self.name} failed:\n{output}")
        if self.wine:
            self._start_wine(log)
        tests = tree_build.tests_of(self.name, self.env)
        self.stages, self.limits = stages(tests, self.args.exclude_tests, self.args.with_long)
        if not self.stages:
            raise SystemExit(f"mutate: no tests to run for the {self.name} preset")
        # A portable file's survivor comes here for the tests the native build does not have.
        self.first = {n for n, test in tests.items() if tree_build.WINDOWS in test.labels}
        self.tests = tests

    def _start_wine(self, log):
        """A private Wine prefix and one wineserver kept running for the whole run."""
        self.wine_home = tempfile.mkdtemp(prefix="mutate-wine-")
        prefix = os.path.join(self.wine_home, "prefix")
        os.makedirs(prefix)
        self.env.update(WINEPREFIX=prefix, WINEDEBUG="-all")
        log("starting a private Wine prefix")
        # Sessions of their own: a Ctrl-C at the terminal is for this tool, which stops them itself.
        subprocess.run(["wineserver", "-p"], env=self.env, check=True, start_new_session=True)
        # Its services start here: without address randomisation where the kernel allows it, as the
        # build runs Wine (cmake/mingw-w64-x86_64.cmake says why).
        fixed = ["setarch", "--addr-no-randomize"]
        if not shutil.which(fixed[0]) or subprocess.run([*fixed, "true"], stderr=subprocess.DEVNULL).returncode:
            fixed = []
        subprocess.run([*fixed, "wineboot", "--init"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, start_new_session=True)

    def stop(self):
        if self.wine_home:
            subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.rmtree(self.wine_home, ignore_errors=True)
            self.wine_home = None

    def build(self):
        """(built, output, seconds)."""
        started = time.monotonic()
        status, output, timed_out = run(["cmake", "--build", "--preset", self.name], env=self.env,
                                        timeout=self.args.build_timeout)
        return status == 0 and not timed_out, output, time.monotonic() - started

    def test(self, baseline=False):
        """Runs the stages in order; within a stage, in test_order, `jobs` side
        by side, each in its own ctest. The
        first failure ends the run, and the tests still running are stopped.
        A baseline runs every test. Returns (failed tests, whether a time-out
        was among them, seconds, seconds per test)."""
        started = time.monotonic()
        durations = {}
        failed = []
        stages, first = self.stages, self.first
        if self.packaging is not None:
            # What ships is seen by the tests of what ships, which the labels do not put first: one stage,
            # the tests that name the file first.
            stages, first = [[n for stage in self.stages for n in stage]], self.packaging
        for stage in stages:
            pending = test_order(stage, self.durations, self.kills, first)
            running = {}  # name -> (process, started, log file)
            try:
                while (pending or running) and (baseline or not failed):
                    while pending and len(running) < self.args.jobs:
                        name = pending.pop(0)
                        output = tempfile.TemporaryFile()
                        process = subprocess.Popen(
                            ["ctest", "--preset", self.name, "-R", f"^{re.escape(name)}$"], cwd=ROOT, env=self.env,
                            stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT, start_new_session=True)
                        running[name] = (process, time.monotonic(), output)
                    time.sleep(0.02)
                    for name, (process, began, output) in list(running.items()):
                        limit = self.limits.get(name) if baseline else self._test_timeout(name)
                        if process.poll() is None and not (limit and time.monotonic() - began > limit):
                            continue
                        if process.returncode is None:
                            _kill_group(process)
                            failed.append(f"{name} (timed out)")
                        elif process.returncode != 0:
                            output.seek(0)
                            text = output.read().decode("utf-8", "replace")
                            failed.append(f"{name} (timed out)" if CTEST_TIMEOUT in text else name)
                            if baseline:
                                log(text)
                            else:
                                keep_failure(name, text)
                        durations[name] = time.monotonic() - began
                        output.close()
                        del running[name]
            finally:
                for process, _, output in running.values():
                    _kill_group(process)
                    output.close()
            if failed and not baseline:
                break
        return failed, any("timed out" in f for f in failed), time.monotonic() - started, durations

    def _test_timeout(self, name):
        """CTest's time-out, or a few times the test's unmutated run when that is shorter."""
        return test_timeout(self.limits.get(name), self.durations.get(name), self.args.timeout_factor,
                            self.args.timeout_floor)


CTEST_TIMEOUT = "***Timeout"


def test_timeout(ctest_limit, usual, factor, floor):
    own = max(floor, factor * usual) if usual is not None else None
    limits = [x for x in (ctest_limit, own) if x is not None]
    return min(limits) if limits else max(floor, factor * 60.0)


def stages(tests, exclude=None, with_long=False):
    """The tests cut into stages by label, and CTest's time-out of each:
    unit first, slow last, long ones left out unless asked for."""
    names = [n for n, test in tests.items()
             if not (exclude and re.search(exclude, n)) and (with_long or tree_build.LONG not in test.labels)]
    first = [n for n in names if tree_build.FIRST in tests[n].labels]
    slow = [n for n in names if n not in first and tree_build.SLOW in tests[n].labels]
    middle = [n for n in names if n not in first and n not in slow]
    limits = {n: test.timeout for n, test in tests.items() if test.timeout}
    return [stage for stage in (first, middle, slow) if stage], limits

FAILURES = Path("build/mutate-failures")


def keep_failure(test, output):
    """The output of each test's latest failure, to read when a kill looks wrong
    (a test failing for a mutant that cannot change what it checks)."""
    folder = ROOT / FAILURES
    folder.mkdir(parents=True, exist_ok=True)
    (folder / f"{test}.log").write_text(output, encoding="utf-8")


def test_order(names, durations, kills, first=()):
    """The tests asked for first, then those that killed most of this file's
    mutants so far, then the quickest: a killed mutant costs only its first
    failing test."""
    return sorted(names, key=lambda n: (n not in first, -kills.get(n, 0), durations.get(n, 0.0), n))


def kills_by_test(results):
    """How many of the mutants in `results` each test killed."""
    kills = {}
    for outcome in results.values():
        if outcome.get("outcome") == "killed":
            for name in outcome.get("by", []):
                name = name.removesuffix(" (timed out)")
                kills[name] = kills.get(name, 0) + 1
    return kills


def baseline(preset, state, all_files, log, skip=False):
    """The unmutated tree must build and pass, once per tree; its test times set the time-outs."""
    key = context_hash(all_files)
    known = state.data["baseline"].get(preset.name) or {}
    tests = {n for stage in preset.stages for n in stage}
    if skip or (known.get("tree") == key and tests <= set(known.get("durations", {}))):
        preset.durations = known.get("durations", {})
        return
    log(f"building and testing the unmutated tree with the {preset.name} preset")
    ok, output, _ = preset.build()
    if not ok:
        raise SystemExit(f"mutate: the unmutated tree does not build with the {preset.name} preset:\n{output}")
    failed, _, seconds, durations = preset.test(baseline=True)
    if failed:
        raise SystemExit(f"mutate: the unmutated tree fails {', '.join(failed)} with the {preset.name} preset; "
                         "mutants can only be judged against a passing suite")
    log(f"unmutated {preset.name} suite: {seconds:.1f} s")
    preset.durations = durations
    state.data["baseline"][preset.name] = {"tree": key, "durations": durations}
    state.save()


INVALID_WARNINGS = ("control reaches end of non-void function", "no return statement in function returning non-void")


def judge(preset, args, spent):
    """Builds the mutated tree with one preset and runs its tests."""
    ok, output, build_seconds = preset.build()
    spent["build"] += build_seconds
    if not ok:
        if args.verbose:
            log(output)
        return {"outcome": "not compiled"}
    if any(w in output for w in INVALID_WARNINGS):
        return {"outcome": "not compiled", "note": "falls off the end of a function"}
    failed, timed_out, test_seconds, _ = preset.test()
    spent["tests"] += test_seconds
    if failed:
        return {"outcome": "killed", "by": failed, "timed_out": timed_out}
    return {"outcome": "survived"}
