"""Runs tools/release.sh as a release manager would, signed and unsigned, and checks what it gives.

Everything is offline and made here: a throwaway CA with a code-signing
certificate (a PKCS#12 file) and a second one whose key lives on a SoftHSM2
token (PKCS#11), and an RFC 3161 time-stamp authority on 127.0.0.1 (openssl ts
-reply behind a small HTTP handler). The release manager's session (Session)
runs every release once, in order, and keeps what each gave; the cases below
check it, each on its own. Checked:

- an output folder holding someone's file is refused before anything is built,
  and the file stays; so is a release folder someone added a file to;
- a release without QUILLET_HOMEPAGE stops in one line naming it, before
  anything is built; with it (a test value), the homepage is the .deb's
  Homepage, the MSI's about and help links, winget's PublisherUrl and
  PackageUrl, and Scoop's homepage;
- unsigned, the release says so and is the build's artifacts, as before, with
  the MSI's product code printed and written beside it, and no CMake warning;
  the folder's own list (.quillet-release, also checked signed with the
  manifests' folders) names every file and folder once;
  every run is made under a strict umask (077), and the folder and its two
  programs are still 0755, the rest 0644; its quillet is the .deb's program
  byte for byte, and both programs are hardened release builds;
- signed with the PKCS#12 file and time-stamped: quillet.exe and the MSI verify
  against the test CA, signature and time stamp, read from the lines that
  osslsigncode verify prints (and the same check fails against another CA); the
  ZIP and the MSI carry the signed quillet.exe; the MSI's signature covers its
  metadata too (MsiDigitalSignatureEx); the signature removed, the exe is the
  unsigned build's byte for byte; the winget and Scoop manifests, in the folders
  winget-pkgs and a Scoop bucket keep them, name the artifacts' own hashes,
  product code and architecture, and CHANGELOG.md's date of the version;
- the release rebuilt around the signed quillet.exe (QUILLET_SIGNED_EXE) gives
  the same ZIP, and an MSI whose tables and streams are the signed one's but
  for the signature: the check README gives rebuilders;
- signed through PKCS#11 from the token, into the earlier release's folder;
- a wrong password, a wrong PIN, an unreachable time-stamp server and a missing
  key each stop the release with a message and a non-zero status, and leave the
  output folder as it was; no password or PIN is ever printed;
- the signed MSI installs under Wine and puts the signed quillet on PATH (the
  MSI test's scenario, msi_scenario.py).

The release's builds go into QUILLET_RELEASE_WORK, kept between runs, so only the first run
builds. QUILLET_OSSLSIGNCODE picks the osslsigncode (default: the one on PATH); the SoftHSM2
module and the OpenSSL pkcs11 engine are found by their names, where Debian puts libraries
and where OpenSSL says its engines are.
"""
import glob
import hashlib
import http.server
import io
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import threading
import unittest
import zipfile

import manifest_checks
from harness import RUN_BOUND, VERSION, bounded, needs, needs_programs
from msi_scenario import SOURCE, MsiScenario

sys.path.insert(0, os.path.join(SOURCE, "tools"))
import release_manifests  # noqa: E402

RELEASE_WORK = os.environ.get("QUILLET_RELEASE_WORK", "")
OSSLSIGNCODE = shutil.which(os.environ.get("QUILLET_OSSLSIGNCODE") or "osslsigncode")
# A release still running after this long has hung (twenty of the harness's bounds).
RELEASE_BOUND = 20 * RUN_BOUND
PASSWORD = "correct horse 7 battery"
PIN = "quillet-pin-7731"
MAINTAINER = "quillet release test <release-test@example.org>"
HOMEPAGE = "https://release-test.example.org/quillet/"
HOMEPAGE_REFUSAL = ("tools/release.sh: set QUILLET_HOMEPAGE to quillet's homepage (https://...): the packages and "
                    "manifests link to it")
MSI = f"quillet-{VERSION}-x64.msi"
ZIP = f"quillet-{VERSION}-windows-x86_64.zip"
DEB = f"quillet_{VERSION}_amd64.deb"


def library_module(name):
    """A library module found by its name in a library folder of this machine (the multiarch one, then
    the plain one) or in a folder of its own below one (Debian's softhsm/), or None."""
    folders = [os.path.join("/usr/lib", sysconfig.get_config_var("MULTIARCH") or ""), "/usr/lib"]
    return next((found for folder in folders for pattern in (name, os.path.join("*", name))
                 for found in sorted(glob.glob(os.path.join(folder, pattern)))), None)


def pkcs11_engine():
    """The OpenSSL pkcs11 engine, in the folder `openssl version -e` names, or None."""
    if not shutil.which("openssl"):
        return None
    engines = subprocess.run(["openssl", "version", "-e"], capture_output=True, text=True).stdout
    engine = os.path.join(engines.split('"')[1], "pkcs11.so") if '"' in engines else ""
    return engine if os.path.exists(engine) else None


SOFTHSM_MODULE = library_module("libsofthsm2.so")
PKCS11_ENGINE = pkcs11_engine()


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, **options)


def openssl(*args, cwd):
    completed = run(["openssl", *args], cwd=cwd)
    if completed.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(args)}: {completed.stderr}")


EXTENSIONS = """
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tsa]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""

TSA_CONFIG = """
[tsa]
default_tsa = quillet_test_tsa
[quillet_test_tsa]
serial = ./tsa_serial
crypto_device = builtin
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


class Pki:
    """A CA that lives for this test, and what it certifies: two code signers and a TSA."""

    def __init__(self, folder):
        self.folder = folder
        with open(os.path.join(folder, "extensions.cnf"), "w") as extensions:
            extensions.write(EXTENSIONS)
        self.ca = self.certificate("ca", "quillet test CA", None)
        self.other_ca = self.certificate("other_ca", "some other CA", None)
        self.signer = self.certificate("signer", "quillet test signer", "signer")
        self.token_signer = self.certificate("token_signer", "quillet token signer", "signer")
        self.tsa = self.certificate("tsa", "quillet test TSA", "tsa")
        self.password_file = self.write("password.txt", PASSWORD + "\n")
        self.wrong_password_file = self.write("wrong_password.txt", "not the password\n")
        self.p12 = os.path.join(folder, "signer.p12")
        openssl("pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.pem", "-certfile", "ca.pem",
                "-out", self.p12, "-passout", "file:" + self.password_file, cwd=folder)
        # The token's certificate file carries the chain too.
        with open(self.path("token_signer.pem")) as leaf, open(self.ca) as ca:
            self.token_chain = self.write("token_chain.pem", leaf.read() + ca.read())

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, text):
        with open(self.path(name), "w") as out:
            out.write(text)
        return self.path(name)

    def certificate(self, name, common_name, extensions):
        key = name + ".key"
        if extensions is None:
            openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", name + ".pem",
                    "-days", "30", "-subj", "/CN=" + common_name, "-config", "extensions.cnf",
                    "-extensions", "ca", cwd=self.folder)
        else:
            openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", name + ".csr",
                    "-subj", "/CN=" + common_name, cwd=self.folder)
            openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                    "-days", "30", "-extfile", "extensions.cnf", "-extensions", extensions, "-out", name + ".pem",
                    cwd=self.folder)
        return self.path(name + ".pem")


class Tsa:
    """An RFC 3161 time-stamp authority on 127.0.0.1: each request answered by openssl ts -reply."""

    def __init__(self, pki):
        self.pki = pki
        self.requests = 0
        with open(pki.path("tsa.cnf"), "w") as config:
            config.write(TSA_CONFIG)
        with open(pki.path("tsa_serial"), "w") as serial:
            serial.write("01\n")
        tsa = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with tempfile.NamedTemporaryFile(dir=pki.folder, delete=False) as request:
                    request.write(query)
                reply = subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile", request.name,
                                        "-inkey", "tsa.key", "-signer", "tsa.pem", "-chain", "ca.pem"],
                                       cwd=pki.folder, capture_output=True)
                os.unlink(request.name)
                tsa.requests += 1
                self.send_response(200 if reply.returncode == 0 else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply.stdout)))
                self.end_headers()
                self.wfile.write(reply.stdout)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_port}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def closed_port_url():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{probe.getsockname()[1]}/"


class Token:
    """A SoftHSM2 token in a folder of its own, holding the token signer's key."""

    def __init__(self, folder, pki):
        self.module = SOFTHSM_MODULE
        os.makedirs(os.path.join(folder, "tokens"))
        self.conf = os.path.join(folder, "softhsm2.conf")
        with open(self.conf, "w") as conf:
            conf.write(f"directories.tokendir = {folder}/tokens\nobjectstore.backend = file\nlog.level = ERROR\n")
        env = dict(os.environ, SOFTHSM2_CONF=self.conf)
        made = run(["softhsm2-util", "--init-token", "--free", "--label", "quillet", "--pin", PIN, "--so-pin", "97531"],
                   env=env)
        if made.returncode != 0:
            raise AssertionError("a SoftHSM2 token: " + made.stdout + made.stderr)
        openssl("pkcs8", "-topk8", "-nocrypt", "-in", "token_signer.key", "-out", "token_signer.p8", cwd=pki.folder)
        imported = run(["softhsm2-util", "--import", pki.path("token_signer.p8"), "--token", "quillet",
                        "--label", "release", "--id", "01", "--pin", PIN], env=env)
        if imported.returncode != 0:
            raise AssertionError("the token signer's key imported into the token: " + imported.stdout + imported.stderr)
        os.unlink(pki.path("token_signer.p8"))
        self.uri = "pkcs11:token=quillet;object=release;type=private"
        self.pin_file = pki.write("pin.txt", PIN + "\n")
        self.wrong_pin_file = pki.write("wrong_pin.txt", "11111\n")


class ReleaseRuns:
    """tools/release.sh as a release manager runs it, each run's output kept."""

    def __init__(self, token_conf):
        self.script = os.path.join(SOURCE, "tools", "release.sh")
        # A release manager's environment: none of the tests' own settings.
        base = {name: value for name, value in os.environ.items()
                if not name.startswith("QUILLET_") and name != "PYTHONPATH"}
        self.env = dict(base, QUILLET_RELEASE_WORK=RELEASE_WORK, QUILLET_PACKAGE_MAINTAINER=MAINTAINER,
                        QUILLET_HOMEPAGE=HOMEPAGE, QUILLET_OSSLSIGNCODE=OSSLSIGNCODE, SOFTHSM2_CONF=token_conf)
        self.printed = []

    def __call__(self, out, **settings):
        # The first run builds quillet twice (natively and for Windows): minutes on 2 busy cores.
        # Under a release manager's strict umask: the release sets the modes of what it publishes itself.
        completed = bounded(["bash", self.script, out], bound=RELEASE_BOUND, capture_output=True, text=True,
                            stdin=subprocess.DEVNULL, env=dict(self.env, **settings), umask=0o077)
        self.printed.append(completed.stdout + completed.stderr)
        return completed


def digest(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


def listing(folder):
    """{relative path: SHA-256} of every file under a folder."""
    return {os.path.relpath(os.path.join(d, f), folder): digest(os.path.join(d, f))
            for d, _, files in os.walk(folder) for f in files}


def read(path):
    with open(path, "rb") as data:
        return data.read()


def read_if_there(path):
    """The bytes of a file a release should have made, or None where it made none."""
    return read(path) if os.path.exists(path) else None


def zip_program(path):
    with zipfile.ZipFile(path) as archive:
        return archive.read("quillet.exe")


class Session:
    """The release manager's session: every release, in order, into the folders below `temporary`,
    with what each gave kept for the cases. A folder a later release writes into again is copied
    as the earlier one left it: `signed` (PKCS#12) and `token` (PKCS#11), both made in the folder
    `signed_out`."""

    def __init__(self, temporary):
        self.temporary = temporary
        self.pki = Pki(temporary)
        self.token = Token(os.path.join(temporary, "softhsm"), self.pki)
        self.release = release = ReleaseRuns(self.token.conf)
        self.fresh = os.path.join(temporary, "fresh")
        with Tsa(self.pki) as tsa:
            self.tsa_url = tsa.url
            # Someone's folder is never emptied, and that is known before anything is built.
            self.theirs = os.path.join(temporary, "Downloads")
            os.makedirs(self.theirs)
            with open(os.path.join(self.theirs, "holiday.jpg"), "w") as photo:
                photo.write("someone's file\n")
            self.refused = release(self.theirs)

            # Unsigned, without a release URL: as before.
            self.plain = os.path.join(temporary, "plain")
            self.unsigned = release(self.plain)
            self.built_exe = read_if_there(os.path.join(RELEASE_WORK, "windows", "quillet.exe"))
            self.built_msi = read_if_there(os.path.join(RELEASE_WORK, "windows", MSI))

            # Signed with a PKCS#12 file, time-stamped, with manifests.
            self.url = f"https://example.org/quillet/{VERSION}/"
            self.signed_out = os.path.join(temporary, "signed")
            requests = tsa.requests
            self.signed_run = release(self.signed_out, QUILLET_SIGN_KEY=self.pki.p12,
                                      QUILLET_SIGN_PASSWORD_FILE=self.pki.password_file,
                                      QUILLET_TIMESTAMP_URL=tsa.url, QUILLET_RELEASE_URL=self.url)
            self.time_stamps = tsa.requests - requests
            self.signed = self.copy(self.signed_out, "signed-by-pkcs12")

            # A rebuilder's check: the release made around the signed quillet.exe from the download.
            self.rebuilt = os.path.join(temporary, "rebuilt")
            self.again = release(self.rebuilt, QUILLET_SIGNED_EXE=os.path.join(self.signed_out, "quillet.exe"))
            signed_exe = read_if_there(os.path.join(self.signed, "quillet.exe")) or bytes(0x2001)
            tampered = os.path.join(temporary, "tampered.exe")
            with open(tampered, "wb") as copy:
                copy.write(signed_exe[:0x2000] + bytes([signed_exe[0x2000] ^ 0xFF]) + signed_exe[0x2001:])
            self.stranger_out = os.path.join(temporary, "stranger")
            self.stranger = release(self.stranger_out, QUILLET_SIGNED_EXE=tampered)

            # Signed through PKCS#11 from the token, into the folder of the earlier release.
            self.github = f"https://github.com/example/quillet/releases/download/v{VERSION}/"
            self.token_run = release(self.signed_out, QUILLET_SIGN_KEY=self.token.uri,
                                     QUILLET_SIGN_PKCS11_MODULE=self.token.module,
                                     QUILLET_SIGN_CERT=self.pki.token_chain,
                                     QUILLET_SIGN_PASSWORD_FILE=self.token.pin_file,
                                     QUILLET_TIMESTAMP_URL=tsa.url, QUILLET_RELEASE_URL=self.github)
            self.token_signed = self.copy(self.signed_out, "signed-by-pkcs11")

            # What must stop a release, and leave the folder as it was: (what, the folder, the run,
            # whether the folders were left as they were).
            before = listing(self.signed_out)

            def kept():
                return listing(self.signed_out) == before and not os.path.exists(self.fresh)

            self.unnamed = [(folder, release(folder, QUILLET_HOMEPAGE=""), kept())
                            for folder in (self.signed_out, self.fresh)]
            # A failed signed release made no folder: its own cases say so, and the rest still run.
            os.makedirs(self.signed_out, exist_ok=True)
            with open(os.path.join(self.signed_out, "notes.txt"), "w") as notes:
                notes.write("mine\n")
            self.added = release(self.signed_out)
            os.unlink(os.path.join(self.signed_out, "notes.txt"))
            self.failures = [(what, message, folder, release(folder, **settings), kept(), settings)
                             for what, settings, message in self.failure_cases(tsa)
                             for folder in (self.signed_out, self.fresh)]
            self.staging = [name for name in os.listdir(RELEASE_WORK) if name.startswith("staging.")]

    def copy(self, folder, name):
        """The folder as it is now (a release that failed may have made none: then neither is the copy)."""
        copied = os.path.join(self.temporary, name)
        if os.path.isdir(folder):
            shutil.copytree(folder, copied, symlinks=True)
        return copied

    def failure_cases(self, tsa):
        """(what, the settings, what the release must say)."""
        pki, token = self.pki, self.token
        return [
            ("a wrong PKCS#12 password", dict(QUILLET_SIGN_KEY=pki.p12, QUILLET_SIGN_PASSWORD_FILE=pki.wrong_password_file),
             "the password in QUILLET_SIGN_PASSWORD_FILE does not open"),
            ("a wrong PIN", dict(QUILLET_SIGN_KEY=token.uri, QUILLET_SIGN_PKCS11_MODULE=token.module,
                                 QUILLET_SIGN_CERT=pki.token_chain, QUILLET_SIGN_PASSWORD_FILE=token.wrong_pin_file),
             "the token refused the PIN"),
            ("a PIN in the URI, wrong", dict(QUILLET_SIGN_KEY=token.uri + ";pin-value=" + PIN[::-1],
                                             QUILLET_SIGN_PKCS11_MODULE=token.module, QUILLET_SIGN_CERT=pki.token_chain),
             "signing quillet.exe failed"),
            ("a key that is not on the token", dict(QUILLET_SIGN_KEY="pkcs11:token=quillet;object=nothing;type=private",
                                                    QUILLET_SIGN_PKCS11_MODULE=token.module,
                                                    QUILLET_SIGN_CERT=pki.token_chain,
                                                    QUILLET_SIGN_PASSWORD_FILE=token.pin_file),
             "signing quillet.exe failed"),
            ("an unreachable time-stamp server", dict(QUILLET_SIGN_KEY=pki.p12, QUILLET_SIGN_PASSWORD_FILE=pki.password_file,
                                                      QUILLET_TIMESTAMP_URL=closed_port_url()),
             "the time-stamp server http://127.0.0.1:"),
            ("a missing key file", dict(QUILLET_SIGN_KEY=pki.path("missing.p12")), "cannot read the PKCS#12 file"),
            ("a release URL without the version", dict(QUILLET_RELEASE_URL="https://example.org/latest/"),
             "must name the version"),
        ]


# The folder the session works in, made by setUpModule; the session, once made (or what stopped it).
TEMPORARY = ""
SESSION = {}


def setUpModule():
    global TEMPORARY
    TEMPORARY = tempfile.mkdtemp(prefix="quillet-release-")


def tearDownModule():
    shutil.rmtree(TEMPORARY)


def session():
    """The release manager's session, run once for every case of this module, however many classes
    ask: one that stopped is not run again."""
    if not SESSION:
        os.makedirs(RELEASE_WORK, exist_ok=True)
        try:
            SESSION["made"] = Session(TEMPORARY)
        except BaseException as stopped:
            SESSION["stopped"] = stopped
    if "stopped" in SESSION:
        raise SESSION["stopped"]
    return SESSION["made"]


def summary(out, folder, signed, stamped, url=None):
    """The lines tools/release.sh ends with: what the checklist has the release manager read, and the
    files to publish, which are the folder's but for its marker and the manifests' folders. `out` is
    the folder the release was made in, `folder` what it held then."""
    files = sorted(name for name in os.listdir(folder) if os.path.isfile(os.path.join(folder, name))
                   and name not in ("SHA256SUMS", ".quillet-release"))
    if url:
        manifests = [f"  manifests:    winget/manifests/q/quillet/quillet/{VERSION}/ and bucket/quillet.json",
                     f"  publish at {url}: SHA256SUMS and the files it lists"]
    else:
        manifests = ["  manifests:    none: QUILLET_RELEASE_URL is not set", "  publish: SHA256SUMS and the files it lists"]
    return ["", f"quillet {VERSION}, in {out}:", f"  signed:       {signed}", f"  time-stamped: {stamped}",
            *manifests, "    SHA256SUMS", *(f"    {name}" for name in files)]


def changelog_date():
    """The date of the version's section in CHANGELOG.md ("## 1.0 — 2026-12-15"), or None."""
    with open(os.path.join(SOURCE, "CHANGELOG.md"), encoding="utf-8") as changelog:
        match = re.search(rf"^## {re.escape(VERSION)} — (\d{{4}}-\d{{2}}-\d{{2}})$", changelog.read(), re.MULTILINE)
    return match and match.group(1)


def msi_property(msi, name):
    return release_manifests.msi_properties(run(["msiinfo", "export", msi, "Property"]).stdout).get(name)


def needs_release_tools(case):
    """What a release and its checks run: the programs, and the two modules the token is signed through."""
    for declared in (needs_programs("bash", "openssl", "softhsm2-util", "msiinfo", "msidump", "msiextract", "dpkg-deb",
                                    "sha256sum", "diff"),
                     needs(OSSLSIGNCODE, "needs osslsigncode (Debian package osslsigncode)"),
                     needs(SOFTHSM_MODULE, "needs libsofthsm2.so (Debian package softhsm2)"),
                     needs(PKCS11_ENGINE, "needs the OpenSSL pkcs11 engine (Debian package libengine-pkcs11-openssl)")):
        case = declared(case)
    return case


@needs_release_tools
class ReleaseChecks:
    """What checks a release folder: the cases below use them on the folders of the session."""

    def assert_ran(self, completed, what):
        self.assertEqual(completed.returncode, 0, f"{what}:\n{completed.stdout[-3000:]}{completed.stderr[-3000:]}")

    def assert_verifies(self, path, ca, signer, expect_ok=True):
        """osslsigncode verify against a CA, judged by the lines it prints: some versions end with status 0
        after a failed time-stamp check."""
        completed = run([OSSLSIGNCODE, "verify", "-CAfile", ca, "-TSA-CAfile", ca, "-in", path])
        printed = completed.stdout + completed.stderr
        lines = [line.strip() for line in printed.splitlines()]
        good = (completed.returncode == 0 and "Signature verification: ok" in lines
                and "Timestamp Server Signature verification: ok" in lines
                and not any(line.endswith("failed") or line == "Failed" for line in lines)
                and f"Subject: /CN={signer}" in lines and "Number of verified signatures: 1" in lines)
        name = os.path.basename(path)
        if expect_ok:
            with self.subTest(f"{name}: signature by {signer} and its time stamp verify against the test CA"):
                self.assertTrue(good, printed)
        else:
            with self.subTest(f"{name}: the same check fails against another CA"):
                self.assertTrue(not good and "Signature verification: ok" not in lines, printed)

    def stripped(self, path):
        out = tempfile.mkdtemp(dir=TEMPORARY)
        removed = run([OSSLSIGNCODE, "remove-signature", "-in", path, "-out", os.path.join(out, "stripped.exe")])
        self.assertEqual(removed.returncode, 0, f"osslsigncode remove-signature takes {os.path.basename(path)}'s "
                         f"signature off: {removed.stdout + removed.stderr}")
        return read(os.path.join(out, "stripped.exe"))

    def msi_program(self, msi):
        folder = tempfile.mkdtemp(dir=TEMPORARY)
        extracted = run(["msiextract", "-C", folder, msi])
        self.assertEqual(extracted.returncode, 0, f"msiextract unpacks {os.path.basename(msi)}: {extracted.stderr}")
        found = [os.path.join(d, "quillet.exe") for d, _, files in os.walk(folder) if "quillet.exe" in files]
        self.assertEqual(len(found), 1, f"{os.path.basename(msi)} holds one quillet.exe: {found}")
        return read(found[0])

    def msi_dump(self, msi, folder=None):
        """{relative path: SHA-256} of what msidump writes of an MSI's tables and streams, into `folder`
        (a new one unless given)."""
        folder = folder or tempfile.mkdtemp(dir=TEMPORARY)
        dumped = run(["msidump", "-t", "-s", "-d", folder, msi])
        self.assertEqual(dumped.returncode, 0, f"msidump dumps {os.path.basename(msi)}: {dumped.stderr}")
        return listing(folder)

    def msi_streams(self, msi):
        """The names of an MSI's streams (msidump names them as stored: \\x05DigitalSignature)."""
        return {name.split(os.sep, 1)[1].lstrip("\x05") for name in self.msi_dump(msi) if name.startswith("_Streams")}

    def assert_summary(self, completed, out, folder, signed, stamped, url=None):
        with self.subTest(f"it ends by saying: signed {signed}; time-stamped {stamped}; the manifests; the files "
                          "to publish"):
            expected = summary(out, folder, signed, stamped, url)
            self.assertEqual(completed.stdout.splitlines()[-len(expected):], expected)

    def assert_product_code(self, folder, printed):
        """The MSI's ProductCode, printed and in the file beside the MSI."""
        code = msi_property(os.path.join(folder, MSI), "ProductCode")
        with self.subTest(f"the release prints {code}"):
            self.assertIn(f"{MSI}: ProductCode {code}", printed.splitlines())
        with self.subTest("and writes it beside the MSI"):
            self.assertEqual(read(os.path.join(folder, f"quillet-{VERSION}-x64-productcode.txt")), f"{code}\r\n".encode())

    def assert_sums(self, folder):
        with self.subTest("SHA256SUMS lists the files with their checksums"):
            files = sorted(name for name in os.listdir(folder) if os.path.isfile(os.path.join(folder, name))
                           and not name.startswith(".") and name != "SHA256SUMS")
            self.assertEqual(read(os.path.join(folder, "SHA256SUMS")).decode().splitlines(),
                             [f"{digest(os.path.join(folder, name))}  {name}" for name in files])

    def assert_marker(self, folder):
        """The folder's .quillet-release: every file and folder the release wrote there, itself too, each
        once, sorted as the release sorts it (LC_ALL=C)."""
        with self.subTest(".quillet-release lists the files and folders once each"):
            written = sorted(os.path.relpath(os.path.join(d, name), folder)
                             for d, folders, files in os.walk(folder) for name in folders + files)
            self.assertEqual(read(os.path.join(folder, ".quillet-release")).decode().splitlines(), written)

    def assert_manifests(self, folder, url):
        artifacts = {name: read(os.path.join(folder, name)) for name in os.listdir(folder)
                     if os.path.isfile(os.path.join(folder, name))}
        exported = run(["msiinfo", "export", os.path.join(folder, MSI), "Property"])
        properties = release_manifests.msi_properties(exported.stdout)
        winget = os.path.join(folder, "winget")
        texts = {}
        for d, _, names in os.walk(winget):
            for name in names:
                with open(os.path.join(d, name), encoding="utf-8", newline="") as text:
                    texts[os.path.relpath(os.path.join(d, name), winget).replace(os.sep, "/")] = text.read()
        with self.subTest("the winget manifests, in winget-pkgs' folder, meet the 1.12.0 schemas and name the "
                          "artifacts' hashes, product code, upgrade code, architecture, alias and LICENSE"):
            self.assertEqual(manifest_checks.check_winget(texts, artifacts, properties, url), [])
        with self.subTest("the installer manifest's ReleaseDate is CHANGELOG.md's"):
            installer = manifest_checks.parse_yaml(
                texts[f"manifests/q/quillet/quillet/{VERSION}/quillet.quillet.installer.yaml"])
            self.assertIsNotNone(changelog_date(), f"CHANGELOG.md has a dated section for {VERSION}")
            self.assertEqual(installer.get("ReleaseDate"), changelog_date())
        with self.subTest("the manifests are in winget/ and bucket/"):
            self.assertEqual(sorted(os.listdir(folder)), sorted(list(artifacts) + ["bucket", "winget"]))
        with self.subTest("the Scoop manifest meets the schema and the bucket file rules and names the ZIP's hash "
                          "under its architecture"):
            self.assertEqual(manifest_checks.check_scoop(read(os.path.join(folder, "bucket", "quillet.json")),
                                                         artifacts, url, VERSION), [])
        with self.subTest("the manifests link to QUILLET_HOMEPAGE"):
            locale = manifest_checks.parse_yaml(
                texts[f"manifests/q/quillet/quillet/{VERSION}/quillet.quillet.locale.en-US.yaml"])
            scoop = json.loads(read(os.path.join(folder, "bucket", "quillet.json")))
            links = {"winget PublisherUrl": locale.get("PublisherUrl"), "winget PackageUrl": locale.get("PackageUrl"),
                     "Scoop homepage": scoop.get("homepage")}
            self.assertEqual(links, dict.fromkeys(links, HOMEPAGE))


class Release(ReleaseChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = session()

    def test_someones_folder_is_refused_and_kept(self):
        refused = self.session.refused
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("is not empty and was not made by tools/release.sh", refused.stderr)
        self.assertEqual(os.listdir(self.session.theirs), ["holiday.jpg"], "nothing added")
        self.assertEqual(read(os.path.join(self.session.theirs, "holiday.jpg")), b"someone's file\n",
                         "the file in it is kept")

    def test_unsigned(self):
        s, plain = self.session, self.session.plain
        self.assert_ran(s.unsigned, "an unsigned release")
        lines = s.unsigned.stdout.splitlines()
        with self.subTest("it says in one line each that it is unsigned and has no manifests"):
            self.assertIn("QUILLET_SIGN_KEY is not set: quillet.exe and the MSI are not signed.", lines)
            self.assertIn("QUILLET_RELEASE_URL is not set: no winget or Scoop manifests.", lines)
        with self.subTest("it holds the five artifacts, the product code, LICENSE and SHA256SUMS"):
            self.assertEqual(sorted(os.listdir(plain)), sorted([".quillet-release", "SHA256SUMS", "quillet",
                                                                "quillet.exe", MSI, ZIP, DEB, "LICENSE",
                                                                f"quillet-{VERSION}-x64-productcode.txt"]))
        with self.subTest("the release prints no CMake warning"):
            self.assertNotIn("CMake Warning", s.unsigned.stdout + s.unsigned.stderr)
        with self.subTest("LICENSE is published"):
            self.assertTrue(read(os.path.join(plain, "LICENSE")) == read(os.path.join(SOURCE, "LICENSE")))
        self.assert_product_code(plain, s.unsigned.stdout)
        with self.subTest("the unsigned quillet.exe, MSI and ZIP are the build's"):
            self.assertTrue(read(os.path.join(plain, "quillet.exe")) == s.built_exe, "quillet.exe")
            self.assertTrue(read(os.path.join(plain, MSI)) == s.built_msi, MSI)
            self.assertTrue(zip_program(os.path.join(plain, ZIP)) == s.built_exe, ZIP)
        self.assert_sums(plain)
        self.assert_marker(plain)
        self.assert_summary(s.unsigned, plain, plain, "no: QUILLET_SIGN_KEY is not set", "no: not signed")

    def test_published_modes_and_programs(self):
        """The release folder readable by all, its programs runnable by all, whatever the umask it was made
        under; its quillet the .deb's program byte for byte (stripped as the package's is); both programs
        release builds."""
        plain = self.session.plain
        with self.subTest("the release folder's modes"):
            modes = {name: oct(os.stat(os.path.join(plain, name)).st_mode & 0o7777) for name in [".", *os.listdir(plain)]}
            self.assertEqual(modes, {name: oct(0o755 if name in (".", "quillet", "quillet.exe") else 0o644)
                                     for name in modes})
        with self.subTest("the published quillet is the .deb's program byte for byte"):
            tree = subprocess.run(["dpkg-deb", "--fsys-tarfile", os.path.join(plain, DEB)], capture_output=True,
                                  stdin=subprocess.DEVNULL)
            with tarfile.open(fileobj=io.BytesIO(tree.stdout)) as members:
                packaged = members.extractfile("./usr/bin/quillet").read()
            self.assertTrue(read(os.path.join(plain, "quillet")) == packaged)
        # Release builds, and so hardened: each program carries the stack protector (the one trace a
        # stripped program keeps of it).
        for name, trace in (("quillet", b"__stack_chk_fail"), ("quillet.exe", b"*** stack smashing detected ***")):
            with self.subTest(f"the published {name} is a hardened release build"):
                self.assertIn(trace, read(os.path.join(plain, name)))

    def test_the_homepage_is_the_packages(self):
        """QUILLET_HOMEPAGE is the .deb's Homepage and the MSI's about and help links in Installed apps."""
        plain = self.session.plain
        deb = run(["dpkg-deb", "-f", os.path.join(plain, DEB), "Homepage"]).stdout.strip()
        msi = os.path.join(plain, MSI)
        links = {".deb Homepage": deb, "MSI ARPURLINFOABOUT": msi_property(msi, "ARPURLINFOABOUT"),
                 "MSI ARPHELPLINK": msi_property(msi, "ARPHELPLINK")}
        self.assertEqual(links, dict.fromkeys(links, HOMEPAGE))

    def test_signed_with_a_pkcs12_file(self):
        s, signed = self.session, self.session.signed
        self.assert_ran(s.signed_run, "a release signed with a PKCS#12 file")
        with self.subTest("two time stamps asked for (quillet.exe, the MSI)"):
            self.assertEqual(s.time_stamps, 2)
        exe, msi = os.path.join(signed, "quillet.exe"), os.path.join(signed, MSI)
        self.assert_verifies(exe, s.pki.ca, "quillet test signer")
        self.assert_verifies(msi, s.pki.ca, "quillet test signer")
        self.assert_verifies(exe, s.pki.other_ca, "quillet test signer", expect_ok=False)
        with self.subTest("quillet.exe, its signature removed, is the unsigned build's byte for byte"):
            self.assertTrue(self.stripped(exe) == s.built_exe)
        with self.subTest("the ZIP carries the signed quillet.exe"):
            self.assertTrue(zip_program(os.path.join(signed, ZIP)) == read(exe))
        with self.subTest("the MSI carries the signed quillet.exe"):
            self.assertTrue(self.msi_program(msi) == read(exe))
        with self.subTest("the signed MSI carries DigitalSignature and MsiDigitalSignatureEx"):
            streams = self.msi_streams(msi)
            self.assertLessEqual({"DigitalSignature", "MsiDigitalSignatureEx"}, streams, sorted(streams))
        self.assert_sums(signed)
        self.assert_marker(signed)
        self.assert_product_code(signed, s.signed_run.stdout)
        self.assert_manifests(signed, s.url)
        self.assert_summary(s.signed_run, s.signed_out, signed, f"yes: quillet.exe and {MSI}", f"yes: by {s.tsa_url}",
                            s.url)

    def test_a_rebuilders_sums_fail_only_on_the_signed_files(self):
        """sha256sum -c of the signed release's sums, in the unsigned one's folder: the three files that
        carry a signature differ, and no other."""
        s = self.session
        against = run(["sha256sum", "-c", os.path.join(s.signed, "SHA256SUMS")], cwd=s.plain)
        failed = sorted(line[:-len(": FAILED")] for line in against.stdout.splitlines() if line.endswith(": FAILED"))
        self.assertEqual(against.returncode, 1, against.stdout + against.stderr)
        self.assertEqual(failed, sorted(["quillet.exe", ZIP, MSI]))
        self.assertEqual(against.stdout.count(": OK\n"), len(os.listdir(s.plain)) - 2 - len(failed), against.stdout)

    def test_rebuilt_around_the_signed_exe(self):
        """A rebuilder's check: the release made around the signed quillet.exe from the download."""
        s = self.session
        self.assert_ran(s.again, "the release rebuilt around the signed quillet.exe")
        with self.subTest("it gives the downloaded ZIP byte for byte"):
            self.assertTrue(read(os.path.join(s.rebuilt, ZIP)) == read(os.path.join(s.signed, ZIP)))
        with self.subTest("and an MSI whose tables and streams are the download's but for the signature"):
            ours, downloaded = self.msi_dump(os.path.join(s.rebuilt, MSI)), self.msi_dump(os.path.join(s.signed, MSI))
            # msidump names the stream as it is stored, "\x05DigitalSignature".
            self.assertEqual({name.replace("\x05", "") for name in set(ours) | set(downloaded)
                              if ours.get(name) != downloaded.get(name)},
                             {os.path.join("_Streams", "DigitalSignature"),
                              os.path.join("_Streams", "MsiDigitalSignatureEx")})
        with self.subTest("diff -r of the two dumps, by building.md's commands, names only the two signature streams"):
            compared = tempfile.mkdtemp(dir=TEMPORARY)
            for name, dumped in (("ours", os.path.join(s.rebuilt, MSI)), ("theirs", os.path.join(s.signed, MSI))):
                os.mkdir(os.path.join(compared, name))
                self.msi_dump(dumped, os.path.join(compared, name))
            diffed = run(["diff", "-r", "ours", "theirs"], cwd=compared)
            self.assertEqual(diffed.stdout.splitlines(), ["Only in theirs/_Streams: \x05DigitalSignature",
                                                          "Only in theirs/_Streams: \x05MsiDigitalSignatureEx"],
                             diffed.stderr)
        self.assert_summary(s.again, s.rebuilt, s.rebuilt, f"quillet.exe as QUILLET_SIGNED_EXE gave it; {MSI} not signed",
                            "quillet.exe as QUILLET_SIGNED_EXE gave it")

    def test_a_quillet_exe_that_is_not_this_builds_is_refused(self):
        s = self.session
        self.assertNotEqual(s.stranger.returncode, 0, s.stranger.stderr[-2000:])
        self.assertFalse(os.path.exists(s.stranger_out))

    def test_signed_through_pkcs11_from_a_softhsm2_token(self):
        """Into the earlier release's own folder."""
        s, signed = self.session, self.session.token_signed
        self.assert_ran(s.token_run, "a release signed through PKCS#11 from a SoftHSM2 token")
        exe, msi = os.path.join(signed, "quillet.exe"), os.path.join(signed, MSI)
        self.assert_verifies(exe, s.pki.ca, "quillet token signer")
        self.assert_verifies(msi, s.pki.ca, "quillet token signer")
        with self.subTest("its quillet.exe, unsigned, is the build's too"):
            self.assertTrue(self.stripped(exe) == s.built_exe)
        with self.subTest("its MSI carries its signed quillet.exe"):
            self.assertTrue(self.msi_program(msi) == read(exe))
        self.assert_manifests(signed, s.github)
        self.assert_summary(s.token_run, s.signed_out, signed, f"yes: quillet.exe and {MSI}", f"yes: by {s.tsa_url}",
                            s.github)

    def test_a_release_without_quillet_homepage_stops_in_one_line_naming_it(self):
        for folder, unnamed, kept in self.session.unnamed:
            with self.subTest(folder=os.path.basename(folder)):
                self.assertNotEqual(unnamed.returncode, 0)
                self.assertEqual((unnamed.stdout, unnamed.stderr.splitlines()), ("", [HOMEPAGE_REFUSAL]))
                self.assertTrue(kept, "and leaves the output folder as it was")

    def test_a_release_folder_someone_added_a_file_to_is_refused_naming_the_file(self):
        added = self.session.added
        self.assertNotEqual(added.returncode, 0)
        self.assertIn("notes.txt", added.stderr)
        self.assertIn("did not write there", added.stderr)

    def test_what_must_stop_a_release_stops_it_and_leaves_the_folder_as_it_was(self):
        for what, message, folder, failed, kept, _ in self.session.failures:
            with self.subTest(f"{what} stops the release, saying {message!r}", folder=os.path.basename(folder)):
                self.assertNotEqual(failed.returncode, 0, failed.stdout[-1500:] + failed.stderr[-1500:])
                self.assertIn(message, failed.stderr)
                self.assertTrue(kept, "and leaves the output folder as it was")

    def test_a_pin_in_the_keys_uri_is_not_printed(self):
        for what, _, folder, failed, _, settings in self.session.failures:
            if "pin-value" in settings.get("QUILLET_SIGN_KEY", ""):
                with self.subTest(what, folder=os.path.basename(folder)):
                    printed = failed.stdout + failed.stderr
                    self.assertNotIn(PIN[::-1], printed)
                    self.assertNotIn("pin-value=", printed.replace("pin-value=(hidden)", ""))

    def test_no_staging_folder_is_left_behind(self):
        self.assertEqual(self.session.staging, [])

    def test_no_run_prints_a_password_or_pin(self):
        for number, printed in enumerate(self.session.release.printed):
            with self.subTest(run=number):
                self.assertNotIn(PASSWORD, printed)
                self.assertNotIn(PIN, printed)

    def test_no_run_prints_a_cmake_warning(self):
        """The first in its work folder, which configures its builds anew, or a later one, which
        reconfigures them."""
        for number, printed in enumerate(self.session.release.printed):
            with self.subTest(run=number):
                self.assertNotIn("CMake Warning", printed, printed[-3000:])


@needs_release_tools
class SignedMsi(MsiScenario, unittest.TestCase):
    """The signed MSI installs, upgrades and goes under Wine; the signed quillet runs from PATH."""

    @classmethod
    def setUpClass(cls):
        signed = session().token_signed
        cls.set_up_scenario(program=os.path.join(signed, "quillet.exe"), current=os.path.join(signed, MSI),
                            homepage=HOMEPAGE)
