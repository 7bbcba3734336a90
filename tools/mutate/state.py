"""Keeping state: results by file content, the journal of the file being mutated."""

import base64
import hashlib
import json
import os
import signal
import subprocess

from . import ROOT
from .equivalents import EQUIVALENTS

def sha256(data):
    return hashlib.sha256(data).hexdigest()


def tree_files():
    listed = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "--", "src", "tests", "cmake", "windows",
                             "packaging", "tools/release.sh", "tools/release_manifests.py",
                             "tools/debian_changelog.py", "CMakeLists.txt", "CMakePresets.json"], cwd=ROOT,
                            capture_output=True, text=True, check=True).stdout.split("\n")
    return sorted(p for p in listed if p and (ROOT / p).is_file())


def context_hash(files, leaving_out=None):
    """What else a result depends on: every other source, test and build file."""
    digest = hashlib.sha256()
    for p in files:
        if p == leaving_out or p == str(EQUIVALENTS):
            continue
        digest.update(p.encode() + b"\0" + (ROOT / p).read_bytes() + b"\0")
    return digest.hexdigest()


class Journal:
    """The original of the file being mutated, on disk before the mutant is."""

    def __init__(self, path):
        self.path = path

    def recover(self, log):
        if not self.path.exists():
            return
        entry = json.loads(self.path.read_text())
        target = ROOT / entry["path"]
        original = base64.b64decode(entry["original"])
        if not target.exists() or target.read_bytes() != original:
            target.write_bytes(original)
            log(f"restored {entry['path']} from the journal of an interrupted run")
        self.path.unlink()

    def originals(self):
        """{path: original text} of what the journal holds, without touching the tree."""
        try:
            entry = json.loads(self.path.read_text())
        except (OSError, ValueError):
            return {}
        return {entry["path"]: base64.b64decode(entry["original"]).decode("utf-8")}

    def save(self, relative, original):
        temporary = self.path.with_suffix(".tmp")
        with open(temporary, "w") as f:
            json.dump({"path": relative, "original": base64.b64encode(original).decode()}, f)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, self.path)

    def clear(self):
        self.path.unlink(missing_ok=True)


class State:
    def __init__(self, path, forget=()):
        """`forget`: the files whose results, and the baselines, count for nothing."""
        self.path = path
        self.data = {"files": {}, "baseline": {}}
        if path.exists():
            try:
                self.data = json.loads(path.read_text())
            except ValueError:
                pass
        self.data.setdefault("files", {})
        self.data.setdefault("baseline", {})
        if forget:
            self.data["baseline"] = {}
            for f in forget:
                self.data["files"].pop(f, None)

    def results(self, relative, file_hash):
        entry = self.data["files"].get(relative)
        if not entry or entry.get("hash") != file_hash:
            entry = {"hash": file_hash, "results": {}}
            self.data["files"][relative] = entry
        return entry["results"]

    def save(self):
        temporary = self.path.with_suffix(".tmp")
        temporary.write_text(json.dumps(self.data, indent=1, sort_keys=True))
        os.replace(temporary, self.path)


def restore(path, original, journal):
    """Puts the original back; no signal may cut this short."""
    blocked = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}
    signal.pthread_sigmask(signal.SIG_BLOCK, blocked)
    try:
        path.write_bytes(original)
        journal.clear()
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, blocked)
