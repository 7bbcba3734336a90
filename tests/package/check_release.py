"""Runs tools/release.sh as a release manager would, signed and unsigned, and checks what it gives.

Everything is offline and made here: a throwaway CA with a code-signing
certificate (a PKCS#12 file) and a second one whose key lives on a SoftHSM2
token (PKCS#11), and an RFC 3161 time-stamp authority on 127.0.0.1 (openssl ts
-reply behind a small HTTP handler). Checked:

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
  MSI test's scenario, check_msi.py).

The release's builds go into --work, kept between runs, so only the first run
builds. QUILLET_OSSLSIGNCODE picks the osslsigncode (default: the one on PATH).
"""
import argparse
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
import tarfile
import tempfile
import threading
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import msi_scenario  # noqa: E402
from harness import RUN_BOUND, bounded  # noqa: E402  (msi_scenario put tests/e2e on the path)
import manifest_checks  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import release_manifests  # noqa: E402

# A release still running after this long has hung (twenty of the harness's bounds).
RELEASE_BOUND = 20 * RUN_BOUND
PASSWORD = "correct horse 7 battery"
PIN = "quillet-pin-7731"
MAINTAINER = "quillet release test <release-test@example.org>"
HOMEPAGE = "https://release-test.example.org/quillet/"
HOMEPAGE_REFUSAL = ("tools/release.sh: set QUILLET_HOMEPAGE to quillet's homepage (https://...): the packages and "
                    "manifests link to it")
SKIP = 77


def check(condition, message, detail=""):
    if not condition:
        print("FAILED:", message, detail)
        sys.exit(1)
    print("ok:", message)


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

    def __init__(self, folder, pki, module):
        self.module = module
        os.makedirs(os.path.join(folder, "tokens"))
        self.conf = os.path.join(folder, "softhsm2.conf")
        with open(self.conf, "w") as conf:
            conf.write(f"directories.tokendir = {folder}/tokens\nobjectstore.backend = file\nlog.level = ERROR\n")
        env = dict(os.environ, SOFTHSM2_CONF=self.conf)
        made = run(["softhsm2-util", "--init-token", "--free", "--label", "quillet", "--pin", PIN, "--so-pin", "97531"],
                   env=env)
        check(made.returncode == 0, "a SoftHSM2 token", made.stdout + made.stderr)
        openssl("pkcs8", "-topk8", "-nocrypt", "-in", "token_signer.key", "-out", "token_signer.p8", cwd=pki.folder)
        imported = run(["softhsm2-util", "--import", pki.path("token_signer.p8"), "--token", "quillet",
                        "--label", "release", "--id", "01", "--pin", PIN], env=env)
        check(imported.returncode == 0, "the token signer's key imported into the token", imported.stdout + imported.stderr)
        os.unlink(pki.path("token_signer.p8"))
        self.uri = "pkcs11:token=quillet;object=release;type=private"
        self.pin_file = pki.write("pin.txt", PIN + "\n")
        self.wrong_pin_file = pki.write("wrong_pin.txt", "11111\n")


class Release:
    def __init__(self, args, osslsigncode, token_conf):
        self.args = args
        self.osslsigncode = osslsigncode
        self.script = os.path.join(args.source, "tools", "release.sh")
        base = {name: value for name, value in os.environ.items() if not name.startswith("QUILLET_")}
        self.env = dict(base, QUILLET_RELEASE_WORK=args.work, QUILLET_PACKAGE_MAINTAINER=MAINTAINER,
                        QUILLET_HOMEPAGE=HOMEPAGE, QUILLET_OSSLSIGNCODE=osslsigncode, SOFTHSM2_CONF=token_conf)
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


def verify(osslsigncode, path, ca, signer, expect_ok=True):
    """osslsigncode verify against a CA, judged by the lines it prints: some versions end with status 0
    after a failed time-stamp check."""
    completed = run([osslsigncode, "verify", "-CAfile", ca, "-TSA-CAfile", ca, "-in", path])
    printed = completed.stdout + completed.stderr
    lines = [line.strip() for line in printed.splitlines()]
    good = (completed.returncode == 0 and "Signature verification: ok" in lines
            and "Timestamp Server Signature verification: ok" in lines
            and not any(line.endswith("failed") or line == "Failed" for line in lines)
            and f"Subject: /CN={signer}" in lines and "Number of verified signatures: 1" in lines)
    name = os.path.basename(path)
    if expect_ok:
        check(good, f"{name}: signature by {signer} and its time stamp verify against the test CA", printed)
    else:
        check(not good and "Signature verification: ok" not in lines,
              f"{name}: the same check fails against another CA", printed)


def stripped(osslsigncode, path, work):
    out = os.path.join(work, "stripped-" + os.path.basename(path))
    if os.path.exists(out):
        os.unlink(out)
    removed = run([osslsigncode, "remove-signature", "-in", path, "-out", out])
    check(removed.returncode == 0, f"osslsigncode remove-signature takes {os.path.basename(path)}'s signature off",
          removed.stdout + removed.stderr)
    return read(out)


def msi_program(msi, work):
    folder = tempfile.mkdtemp(dir=work)
    extracted = run(["msiextract", "-C", folder, msi])
    check(extracted.returncode == 0, f"msiextract unpacks {os.path.basename(msi)}", extracted.stderr)
    found = [os.path.join(d, "quillet.exe") for d, _, files in os.walk(folder) if "quillet.exe" in files]
    check(len(found) == 1, f"{os.path.basename(msi)} holds one quillet.exe", str(found))
    return read(found[0])


def zip_program(path):
    with zipfile.ZipFile(path) as archive:
        return archive.read("quillet.exe")


def msi_dump(msi, work, folder=None):
    """{relative path: SHA-256} of what msidump writes of an MSI's tables and streams, into `folder`
    (a new one under `work` unless given)."""
    folder = folder or tempfile.mkdtemp(dir=work)
    dumped = run(["msidump", "-t", "-s", "-d", folder, msi])
    check(dumped.returncode == 0, f"msidump dumps {os.path.basename(msi)}", dumped.stderr)
    return listing(folder)


def summary(out, version, signed, stamped, url=None):
    """The lines tools/release.sh ends with: what the checklist has the release manager read, and the
    files to publish, which are the folder's but for its marker and the manifests' folders."""
    files = sorted(name for name in os.listdir(out) if os.path.isfile(os.path.join(out, name))
                   and name not in ("SHA256SUMS", ".quillet-release"))
    if url:
        manifests = [f"  manifests:    winget/manifests/q/quillet/quillet/{version}/ and bucket/quillet.json",
                     f"  publish at {url}: SHA256SUMS and the files it lists"]
    else:
        manifests = ["  manifests:    none: QUILLET_RELEASE_URL is not set", "  publish: SHA256SUMS and the files it lists"]
    return ["", f"quillet {version}, in {out}:", f"  signed:       {signed}", f"  time-stamped: {stamped}",
            *manifests, "    SHA256SUMS", *(f"    {name}" for name in files)]


def check_summary(completed, out, version, signed, stamped, url=None):
    expected = summary(out, version, signed, stamped, url)
    printed = completed.stdout.splitlines()
    check(printed[-len(expected):] == expected, f"it ends by saying: signed {signed}; time-stamped {stamped}; "
                                                f"the manifests; the files to publish",
          "\n".join(printed[-len(expected):]) + "\n-- expected --\n" + "\n".join(expected))


def changelog_date(source, version):
    """The date of the version's section in CHANGELOG.md ("## 1.0 — 2026-12-15")."""
    with open(os.path.join(source, "CHANGELOG.md"), encoding="utf-8") as changelog:
        match = re.search(rf"^## {re.escape(version)} — (\d{{4}}-\d{{2}}-\d{{2}})$", changelog.read(), re.MULTILINE)
    check(match is not None, f"CHANGELOG.md has a dated section for {version}")
    return match.group(1)


def check_manifests(out, url, version, source):
    artifacts = {name: read(os.path.join(out, name)) for name in os.listdir(out)
                 if os.path.isfile(os.path.join(out, name))}
    exported = run(["msiinfo", "export", os.path.join(out, f"quillet-{version}-x64.msi"), "Property"])
    properties = release_manifests.msi_properties(exported.stdout)
    winget = os.path.join(out, "winget")
    texts = {}
    for folder, _, names in os.walk(winget):
        for name in names:
            with open(os.path.join(folder, name), encoding="utf-8", newline="") as text:
                texts[os.path.relpath(os.path.join(folder, name), winget).replace(os.sep, "/")] = text.read()
    problems = manifest_checks.check_winget(texts, artifacts, properties, url)
    check(problems == [], "the winget manifests, in winget-pkgs' folder, meet the 1.12.0 schemas and name the "
                          "artifacts' hashes, product code, upgrade code, architecture, alias and LICENSE",
          "\n".join(problems))
    installer = manifest_checks.parse_yaml(texts[f"manifests/q/quillet/quillet/{version}/quillet.quillet.installer.yaml"])
    check(installer.get("ReleaseDate") == changelog_date(source, version),
          f"the installer manifest's ReleaseDate is CHANGELOG.md's: {installer.get('ReleaseDate')}")
    check(sorted(os.listdir(out)) == sorted(list(artifacts) + ["bucket", "winget"]),
          f"the manifests are in winget/ and bucket/: {sorted(os.listdir(out))}")
    problems = manifest_checks.check_scoop(read(os.path.join(out, "bucket", "quillet.json")), artifacts, url, version)
    check(problems == [], "the Scoop manifest meets the schema and the bucket file rules and names the ZIP's hash "
                          "under its architecture", "\n".join(problems))
    locale = manifest_checks.parse_yaml(texts[f"manifests/q/quillet/quillet/{version}/quillet.quillet.locale.en-US.yaml"])
    scoop = json.loads(read(os.path.join(out, "bucket", "quillet.json")))
    links = {"winget PublisherUrl": locale.get("PublisherUrl"), "winget PackageUrl": locale.get("PackageUrl"),
             "Scoop homepage": scoop.get("homepage")}
    check(links == dict.fromkeys(links, HOMEPAGE), f"the manifests link to QUILLET_HOMEPAGE: {links}")


def check_homepage(out, version):
    """QUILLET_HOMEPAGE is the .deb's Homepage and the MSI's about and help links in Installed apps."""
    deb = run(["dpkg-deb", "-f", os.path.join(out, f"quillet_{version}_amd64.deb"), "Homepage"]).stdout.strip()
    properties = release_manifests.msi_properties(run(["msiinfo", "export", os.path.join(out, f"quillet-{version}-x64.msi"),
                                                       "Property"]).stdout)
    links = {".deb Homepage": deb, "MSI ARPURLINFOABOUT": properties.get("ARPURLINFOABOUT"),
             "MSI ARPHELPLINK": properties.get("ARPHELPLINK")}
    check(links == dict.fromkeys(links, HOMEPAGE), f"the packages link to QUILLET_HOMEPAGE: {links}")


def check_product_code(out, version, printed):
    """The MSI's ProductCode, printed and in the file beside the MSI."""
    msi = os.path.join(out, f"quillet-{version}-x64.msi")
    code = release_manifests.msi_properties(run(["msiinfo", "export", msi, "Property"]).stdout)["ProductCode"]
    check(f"quillet-{version}-x64.msi: ProductCode {code}" in printed.splitlines(), f"the release prints {code}")
    check(read(os.path.join(out, f"quillet-{version}-x64-productcode.txt")) == f"{code}\r\n".encode(),
          "and writes it beside the MSI")


def msi_streams(msi, work):
    """The names of an MSI's streams (msidump names them as stored: \\x05DigitalSignature)."""
    return {name.split(os.sep, 1)[1].lstrip("\x05") for name in msi_dump(msi, work) if name.startswith("_Streams")}


def check_published(out, version):
    """The release folder readable by all, its programs runnable by all, whatever the umask it was made
    under; its quillet the .deb's program byte for byte (stripped as the package's is); both programs
    release builds."""
    modes = {name: oct(os.stat(os.path.join(out, name)).st_mode & 0o7777) for name in [".", *os.listdir(out)]}
    wanted = {name: oct(0o755 if name in (".", "quillet", "quillet.exe") else 0o644) for name in modes}
    check(modes == wanted, f"the release folder's modes: {modes}")
    tree = subprocess.run(["dpkg-deb", "--fsys-tarfile", os.path.join(out, f"quillet_{version}_amd64.deb")],
                          capture_output=True, stdin=subprocess.DEVNULL)
    with tarfile.open(fileobj=io.BytesIO(tree.stdout)) as members:
        packaged = members.extractfile("./usr/bin/quillet").read()
    check(read(os.path.join(out, "quillet")) == packaged, "the published quillet is the .deb's program byte for byte")
    # Release builds, and so hardened: each program carries the stack protector (the one trace a
    # stripped program keeps of it).
    for name, trace in (("quillet", b"__stack_chk_fail"), ("quillet.exe", b"*** stack smashing detected ***")):
        check(trace in read(os.path.join(out, name)), f"the published {name} is a hardened release build")


def check_sums(out):
    sums = read(os.path.join(out, "SHA256SUMS")).decode().splitlines()
    files = sorted(name for name in os.listdir(out) if os.path.isfile(os.path.join(out, name))
                   and not name.startswith(".") and name != "SHA256SUMS")
    check(sums == [f"{digest(os.path.join(out, name))}  {name}" for name in files],
          f"SHA256SUMS lists {', '.join(files)} with their checksums")


def check_marker(out):
    """The folder's .quillet-release: every file and folder the release wrote there, itself too, each
    once, sorted as the release sorts it (LC_ALL=C)."""
    written = sorted(os.path.relpath(os.path.join(d, name), out)
                     for d, folders, files in os.walk(out) for name in folders + files)
    listed = read(os.path.join(out, ".quillet-release")).decode().splitlines()
    check(listed == written, f".quillet-release lists the {len(written)} files and folders once each", repr(listed))


def tools_missing(osslsigncode):
    needed = [osslsigncode, "openssl", "softhsm2-util", "msiinfo", "msidump", "msiextract"]
    missing = [tool for tool in needed if not shutil.which(tool)]
    module = next((path for path in ("/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so")
                   if os.path.exists(path)), None)
    if module is None:
        missing.append("libsofthsm2.so (Debian package softhsm2)")
    engines = run(["openssl", "version", "-e"]).stdout if shutil.which("openssl") else ""
    engine_dir = engines.split('"')[1] if '"' in engines else ""
    if not os.path.exists(os.path.join(engine_dir, "pkcs11.so")):
        missing.append("the OpenSSL pkcs11 engine (Debian package libengine-pkcs11-openssl)")
    return missing, module


def main():
    parser = argparse.ArgumentParser()
    for name in ("source", "work", "cmake", "script", "settings", "wine", "product", "launch"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    osslsigncode = os.environ.get("QUILLET_OSSLSIGNCODE") or "osslsigncode"
    missing, module = tools_missing(osslsigncode)
    if missing:
        print("missing:", ", ".join(missing), "(Debian packages osslsigncode softhsm2 libengine-pkcs11-openssl msitools)")
        if os.environ.get("QUILLET_STRICT") == "1":
            print("FAILED: strict mode: a missing tool fails the test")
            sys.exit(1)
        sys.exit(SKIP)
    print("osslsigncode:", run([osslsigncode, "--version"]).stdout.splitlines()[0])
    os.makedirs(args.work, exist_ok=True)
    temporary = tempfile.mkdtemp()
    try:
        pki = Pki(temporary)
        token = Token(os.path.join(temporary, "softhsm"), pki, module)
        release = Release(args, osslsigncode, token.conf)
        with Tsa(pki) as tsa:
            scenario(args, release, pki, tsa, token, osslsigncode, temporary)
        for printed in release.printed:
            if PASSWORD in printed or PIN in printed:
                check(False, "no run prints a password or PIN", printed)
        check(True, f"none of the {len(release.printed)} release runs printed a password or PIN")
        # Only the first run in a work folder configures its builds anew; each later one reconfigures them.
        warned = [printed for printed in release.printed if "CMake Warning" in printed]
        check(not warned, f"none of the {len(release.printed)} release runs, the first in its work folder or a "
                          "later one, printed a CMake warning", "".join(warned)[-3000:])
    finally:
        shutil.rmtree(temporary)


def scenario(args, release, pki, tsa, token, osslsigncode, temporary):
    version = msi_scenario.VERSION
    msi, zip_name = f"quillet-{version}-x64.msi", f"quillet-{version}-windows-x86_64.zip"

    # Someone's folder is never emptied, and that is known before anything is built.
    theirs = os.path.join(temporary, "Downloads")
    os.makedirs(theirs)
    with open(os.path.join(theirs, "holiday.jpg"), "w") as photo:
        photo.write("someone's file\n")
    refused = release(theirs)
    check(refused.returncode != 0 and "is not empty and was not made by tools/release.sh" in refused.stderr,
          "a non-empty folder that the release did not make is refused, with a message", refused.stderr)
    check(os.listdir(theirs) == ["holiday.jpg"] and read(os.path.join(theirs, "holiday.jpg")) == b"someone's file\n",
          "and the file in it is kept, nothing added")

    # Unsigned, without a release URL: as before.
    plain = os.path.join(temporary, "plain")
    unsigned = release(plain)
    check(unsigned.returncode == 0, "an unsigned release", unsigned.stdout[-3000:] + unsigned.stderr[-3000:])
    check("QUILLET_SIGN_KEY is not set: quillet.exe and the MSI are not signed." in unsigned.stdout.splitlines()
          and "QUILLET_RELEASE_URL is not set: no winget or Scoop manifests." in unsigned.stdout.splitlines(),
          "it says in one line each that it is unsigned and has no manifests")
    check(sorted(os.listdir(plain)) == sorted([".quillet-release", "SHA256SUMS", "quillet", "quillet.exe", msi,
                                               zip_name, f"quillet_{version}_amd64.deb", "LICENSE",
                                               f"quillet-{version}-x64-productcode.txt"]),
          f"it holds the five artifacts, the product code, LICENSE and SHA256SUMS: {sorted(os.listdir(plain))}")
    check("CMake Warning" not in unsigned.stdout + unsigned.stderr, "the release prints no CMake warning",
          unsigned.stdout[-3000:] + unsigned.stderr[-3000:])
    check(read(os.path.join(plain, "LICENSE")) == read(os.path.join(args.source, "LICENSE")), "LICENSE is published")
    check_product_code(plain, version, unsigned.stdout)
    built_exe = read(os.path.join(args.work, "windows", "quillet.exe"))
    check(read(os.path.join(plain, "quillet.exe")) == built_exe and
          read(os.path.join(plain, msi)) == read(os.path.join(args.work, "windows", msi)) and
          zip_program(os.path.join(plain, zip_name)) == built_exe,
          "the unsigned quillet.exe, MSI and ZIP are the build's")
    check_sums(plain)
    check_marker(plain)
    check_published(plain, version)
    check_homepage(plain, version)
    check_summary(unsigned, plain, version, "no: QUILLET_SIGN_KEY is not set", "no: not signed")

    # Signed with a PKCS#12 file, time-stamped, with manifests.
    url = "https://example.org/quillet/1.0/"
    signed = os.path.join(temporary, "signed")
    requests = tsa.requests
    made = release(signed, QUILLET_SIGN_KEY=pki.p12, QUILLET_SIGN_PASSWORD_FILE=pki.password_file,
                   QUILLET_TIMESTAMP_URL=tsa.url, QUILLET_RELEASE_URL=url)
    check(made.returncode == 0, "a release signed with a PKCS#12 file", made.stdout[-3000:] + made.stderr[-3000:])
    check(tsa.requests - requests == 2, f"two time stamps asked for (quillet.exe, the MSI): {tsa.requests - requests}")
    exe, msi_path = os.path.join(signed, "quillet.exe"), os.path.join(signed, msi)
    verify(osslsigncode, exe, pki.ca, "quillet test signer")
    verify(osslsigncode, msi_path, pki.ca, "quillet test signer")
    verify(osslsigncode, exe, pki.other_ca, "quillet test signer", expect_ok=False)
    check(stripped(osslsigncode, exe, temporary) == built_exe,
          "quillet.exe, its signature removed, is the unsigned build's byte for byte")
    signed_exe = read(exe)
    check(zip_program(os.path.join(signed, zip_name)) == signed_exe, "the ZIP carries the signed quillet.exe")
    check(msi_program(msi_path, temporary) == signed_exe, "the MSI carries the signed quillet.exe")
    streams = msi_streams(msi_path, temporary)
    check({"DigitalSignature", "MsiDigitalSignatureEx"} <= streams,
          "the signed MSI carries DigitalSignature and MsiDigitalSignatureEx", str(sorted(streams)))
    check_sums(signed)
    check_marker(signed)
    check_product_code(signed, version, made.stdout)
    check_manifests(signed, url, version, args.source)
    check_summary(made, signed, version, f"yes: quillet.exe and {msi}", f"yes: by {tsa.url}", url)
    # A rebuilder's sums, checked against the signed release's: the three files that carry a signature differ.
    against = run(["sha256sum", "-c", os.path.join(signed, "SHA256SUMS")], cwd=plain)
    failed = sorted(line[:-len(": FAILED")] for line in against.stdout.splitlines() if line.endswith(": FAILED"))
    check(against.returncode == 1 and failed == sorted(["quillet.exe", zip_name, msi])
          and against.stdout.count(": OK\n") == len(os.listdir(plain)) - 2 - len(failed),
          f"sha256sum -c of the signed release's sums, in the unsigned one's folder, fails on {', '.join(failed)} "
          "and no other", against.stdout + against.stderr)

    # A rebuilder's check: the release made around the signed quillet.exe from the download.
    rebuilt = os.path.join(temporary, "rebuilt")
    again = release(rebuilt, QUILLET_SIGNED_EXE=exe)
    check(again.returncode == 0, "the release rebuilt around the signed quillet.exe", again.stderr[-3000:])
    check(read(os.path.join(rebuilt, zip_name)) == read(os.path.join(signed, zip_name)),
          "it gives the downloaded ZIP byte for byte")
    ours, downloaded = msi_dump(os.path.join(rebuilt, msi), temporary), msi_dump(msi_path, temporary)
    # msidump names the stream as it is stored, "\x05DigitalSignature".
    differing = {name.replace("\x05", "") for name in set(ours) | set(downloaded) if ours.get(name) != downloaded.get(name)}
    check(differing == {os.path.join("_Streams", "DigitalSignature"), os.path.join("_Streams", "MsiDigitalSignatureEx")},
          "and an MSI whose tables and streams are the download's but for the signature", str(sorted(differing)))
    # The same, by building.md's commands: msidump into ours/ and theirs/, then diff -r.
    compared = tempfile.mkdtemp(dir=temporary)
    for name, dumped in (("ours", os.path.join(rebuilt, msi)), ("theirs", msi_path)):
        os.mkdir(os.path.join(compared, name))
        msi_dump(dumped, temporary, os.path.join(compared, name))
    diffed = run(["diff", "-r", "ours", "theirs"], cwd=compared)
    check(diffed.stdout.splitlines() == ["Only in theirs/_Streams: \x05DigitalSignature",
                                         "Only in theirs/_Streams: \x05MsiDigitalSignatureEx"],
          "diff -r of the two dumps names only the two signature streams", repr(diffed.stdout + diffed.stderr))
    check_summary(again, rebuilt, version, f"quillet.exe as QUILLET_SIGNED_EXE gave it; {msi} not signed",
                  "quillet.exe as QUILLET_SIGNED_EXE gave it")
    tampered = os.path.join(temporary, "tampered.exe")
    with open(tampered, "wb") as copy:
        copy.write(signed_exe[:0x2000] + bytes([signed_exe[0x2000] ^ 0xFF]) + signed_exe[0x2001:])
    stranger = release(os.path.join(temporary, "stranger"), QUILLET_SIGNED_EXE=tampered)
    check(stranger.returncode != 0 and not os.path.exists(os.path.join(temporary, "stranger")),
          "a quillet.exe that is not this build's is refused", stranger.stderr[-2000:])

    # Signed through PKCS#11 from the token, into the folder of the earlier release.
    github = "https://github.com/example/quillet/releases/download/v1.0/"
    token_made = release(signed, QUILLET_SIGN_KEY=token.uri, QUILLET_SIGN_PKCS11_MODULE=token.module,
                         QUILLET_SIGN_CERT=pki.token_chain, QUILLET_SIGN_PASSWORD_FILE=token.pin_file,
                         QUILLET_TIMESTAMP_URL=tsa.url, QUILLET_RELEASE_URL=github)
    check(token_made.returncode == 0, "a release signed through PKCS#11 from a SoftHSM2 token, into the earlier "
                                      "release's own folder", token_made.stderr[-3000:])
    verify(osslsigncode, exe, pki.ca, "quillet token signer")
    verify(osslsigncode, msi_path, pki.ca, "quillet token signer")
    check(stripped(osslsigncode, exe, temporary) == built_exe, "its quillet.exe, unsigned, is the build's too")
    check(msi_program(msi_path, temporary) == read(exe), "its MSI carries its signed quillet.exe")
    check_manifests(signed, github, version, args.source)
    check_summary(token_made, signed, version, f"yes: quillet.exe and {msi}", f"yes: by {tsa.url}", github)

    # What must stop a release, and leave the folder as it was.
    before = listing(signed)
    for folder in (signed, os.path.join(temporary, "fresh")):
        unnamed = release(folder, QUILLET_HOMEPAGE="")
        check(unnamed.returncode != 0 and unnamed.stdout == "" and unnamed.stderr.splitlines() == [HOMEPAGE_REFUSAL],
              "a release without QUILLET_HOMEPAGE stops in one line naming it", unnamed.stdout + unnamed.stderr)
        check(listing(signed) == before and not os.path.exists(os.path.join(temporary, "fresh")),
              "and leaves the output folder as it was")
    with open(os.path.join(signed, "notes.txt"), "w") as notes:
        notes.write("mine\n")
    added = release(signed)
    check(added.returncode != 0 and "notes.txt" in added.stderr and "did not write there" in added.stderr,
          "a release folder someone added a file to is refused, naming the file", added.stderr)
    os.unlink(os.path.join(signed, "notes.txt"))
    failures = [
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
    for what, settings, message in failures:
        for folder in (signed, os.path.join(temporary, "fresh")):
            failed = release(folder, **settings)
            check(failed.returncode != 0 and message in failed.stderr, f"{what} stops the release, saying "
                  f"{message!r}", failed.stdout[-1500:] + failed.stderr[-1500:])
            check(listing(signed) == before and not os.path.exists(os.path.join(temporary, "fresh")),
                  "and leaves the output folder as it was")
        if "pin-value" in settings.get("QUILLET_SIGN_KEY", ""):
            printed = failed.stdout + failed.stderr
            check(PIN[::-1] not in printed and "pin-value=" not in printed.replace("pin-value=(hidden)", ""),
                  "a PIN in the key's URI is not printed", failed.stderr)
    check(not [name for name in os.listdir(args.work) if name.startswith("staging.")],
          "no staging folder is left behind")

    # The signed MSI installs, upgrades and goes under Wine; the signed quillet runs from PATH.
    msi_scenario.run(args, program=exe, current=msi_path, homepage=HOMEPAGE)


if __name__ == "__main__":
    main()
