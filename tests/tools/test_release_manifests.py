"""Table tests of tools/release_manifests.py and of the checks the release test holds its output to.

Runs anywhere (Python's standard library only), on small artifacts made here: a
PE header with a chosen machine, a ZIP holding it, the bytes of an "MSI" and its
Property table. Each of the checks must pass the manifests written for these
artifacts and must fail on a fixture made wrong on purpose: a wrong hash, an exe
of another architecture, a Scoop file with LF line ends or a byte order mark.
Scoop's checkver is run as checkver.ps1 runs it (manifest_checks.scoop_checkver)
on folder listings and GitHub pages made here. A product that names no homepage
gives winget manifests without their URLs, and no Scoop manifest: the tool
stops in one line that names the setting, having written nothing.
"""
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "package"))  # the checks the release test shares
import manifest_checks as checks  # noqa: E402
import release_manifests as manifests  # noqa: E402

URL = "https://example.org/quillet/1.0/"
VERSION = "1.0"
PRODUCT = {"name": "quillet", "version": VERSION, "publisher": "The quillet authors",
           "copyright": "Copyright (c) 2026 the quillet authors",
           "about": "A syslog client for sending messages to syslog servers",
           "description": "send one message to a syslog server over UDP",
           "long_description": "quillet is a small command-line syslog client.\nOne run sends one message.",
           "homepage": "https://manifest-test.example.org/quillet/", "release_date": "2026-12-15"}
FOLDER = "manifests/q/quillet/quillet/1.0/"
VERSION_FILE, LOCALE_FILE, INSTALLER_FILE = (FOLDER + "quillet.quillet.yaml", FOLDER + "quillet.quillet.locale.en-US.yaml",
                                             FOLDER + "quillet.quillet.installer.yaml")
PRODUCT_CODE = "{FDDD1D21-BCEC-5CBC-A101-49D47666DBA3}"
UPGRADE_CODE = "{64D1ED22-7078-4F52-B2FD-AD8A9E6D52BA}"
PROPERTY_TABLE = ("Property\tValue\r\ns72\tl0\r\nProperty\tProperty\r\nALLUSERS\t1\r\n"
                  f"ProductCode\t{PRODUCT_CODE}\r\nProductVersion\t1.0.0\r\nUpgradeCode\t{UPGRADE_CODE}\r\n")


def pe_image(machine, padding=200):
    """The first bytes of a PE image: the MZ header pointing at a PE signature and a COFF header."""
    header = bytearray(b"MZ" + b"\0" * 0x3A + struct.pack("<I", 0x80))
    header += b"\0" * (0x80 - len(header)) + b"PE\0\0" + struct.pack("<HH", machine, 3) + b"\0" * padding
    return bytes(header)


def zip_of(program):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr("quillet.exe", program)
        archive.writestr("README.md", "quillet\n")
    return buffer.getvalue()


def release_of(program, url=URL):
    zip_bytes = zip_of(program)
    msi_bytes = b"an MSI, as far as the hash goes"
    artifacts = {"quillet.exe": program, "quillet-1.0-windows-x86_64.zip": zip_bytes, "quillet-1.0-x64.msi": msi_bytes,
                 "LICENSE": b"MIT License\n"}
    release = manifests.describe(url, PRODUCT, manifests.DEFAULT_IDENTIFIER, program,
                                 ("quillet-1.0-x64.msi", msi_bytes), ("quillet-1.0-windows-x86_64.zip", zip_bytes),
                                 manifests.msi_properties(PROPERTY_TABLE))
    return release, artifacts


class PeHeader(unittest.TestCase):
    def test_machines(self):
        for machine, name in ((0x8664, "x64"), (0x014C, "x86"), (0xAA64, "arm64"), (0x01C4, "arm")):
            with self.subTest(name=name):
                self.assertEqual(manifests.pe_architecture(pe_image(machine)), name)
                self.assertEqual(checks.machine_of(pe_image(machine)), name)

    def test_not_a_program(self):
        for image, message in ((b"not a program" * 10, "no MZ header"), (pe_image(0x8664)[:0x80] + b"XX\0\0" + b"\0" * 40,
                                                                           "no PE signature"),
                                              (pe_image(0x0200), "machine 0x0200")):
            with self.subTest(message=message), self.assertRaisesRegex(manifests.ReleaseError, message):
                manifests.pe_architecture(image)


class UrlPattern(unittest.TestCase):
    def test_table(self):
        cases = [  # url, (head, prefix, suffix, tail)
            ("https://example.org/1.0/", ("https://example.org/", "", "", "")),
            ("https://example.org/1.0", ("https://example.org/", "", "", "")),
            ("https://example.org/quillet/v1.0/windows/", ("https://example.org/quillet/", "v", "", "windows/")),
            ("https://github.com/o/quillet/releases/download/v1.0/",
             ("https://github.com/o/quillet/releases/download/", "v", "", "")),
            ("http://downloads.example.org/quillet-1.0-final/", ("http://downloads.example.org/", "quillet-", "-final", "")),
        ]
        for url, expected in cases:
            with self.subTest(url=url):
                self.assertEqual(manifests.url_pattern(url, VERSION), expected)

    def test_refused(self):
        for url, message in (("https://example.org/latest/", "must name the version 1.0"),
                             ("ftp://example.org/1.0/", "http or https"), ("example.org/1.0/", "http or https"),
                             ("https://example.org/1.0/?x=1", "without \\? or #"),
                             ("https://example.org/1.0 beta/", "blanks")):
            with self.subTest(url=url), self.assertRaisesRegex(manifests.ReleaseError, message):
                manifests.url_pattern(url, VERSION)


class YamlScalars(unittest.TestCase):
    def test_every_value_reads_back_as_the_same_string(self):
        for value in ("1.0", "1.12.0", "10", "2026-12-15", "yes", "No", "null", "{FDDD1D21-BCEC-5CBC-A101-49D47666DBA3}",
                      "quillet.quillet", "en-US", "The quillet authors", "08C2919269813EB1", "1e3", "a: b",
                      "it's", "https://example.org/1.0/quillet-1.0-x64.msi", "x # y", "-h", "~"):
            with self.subTest(value=value):
                self.assertEqual(checks.parse_yaml(f"Key: {manifests.yaml_scalar(value)}\n"), {"Key": value})

    def test_reader_resolves_plain_scalars_as_yaml_does(self):
        self.assertEqual(checks.parse_yaml("A: 1.0\nB: yes\nC: 12\nD: text\nE: '1.0'\n"),
                         {"A": 1.0, "B": True, "C": 12, "D": "text", "E": "1.0"})


class Manifests(unittest.TestCase):
    def setUp(self):
        self.release, self.artifacts = release_of(pe_image(0x8664))
        self.winget = manifests.winget_manifests(self.release)
        self.scoop = manifests.scoop_manifest(self.release).encode("utf-8")
        self.properties = manifests.msi_properties(PROPERTY_TABLE)

    def winget_problems(self, texts=None, artifacts=None):
        return checks.check_winget(texts or self.winget, artifacts or self.artifacts, self.properties, URL)

    def test_the_written_manifests_pass(self):
        self.assertEqual(self.winget_problems(), [])
        self.assertEqual(checks.check_scoop(self.scoop, self.artifacts, URL, VERSION), [])

    def test_values_come_from_the_artifacts(self):
        installer = checks.parse_yaml(self.winget[INSTALLER_FILE])
        msi, archive = installer["Installers"]
        self.assertEqual((msi["InstallerType"], msi["ProductCode"], msi["AppsAndFeaturesEntries"][0]["UpgradeCode"]),
                         ("msi", PRODUCT_CODE, UPGRADE_CODE))
        self.assertEqual(msi["InstallerSha256"], checks.sha256(self.artifacts["quillet-1.0-x64.msi"]).upper())
        self.assertEqual(archive["InstallerUrl"], URL + "quillet-1.0-windows-x86_64.zip")
        self.assertEqual(archive["NestedInstallerFiles"], [{"RelativeFilePath": "quillet.exe",
                                                             "PortableCommandAlias": "quillet"}])
        self.assertEqual({msi["Architecture"], archive["Architecture"]}, {"x64"})
        self.assertEqual(installer["ReleaseDate"], "2026-12-15")
        version = checks.parse_yaml(self.winget[VERSION_FILE])
        self.assertEqual(version, {"PackageIdentifier": "quillet.quillet", "PackageVersion": "1.0",
                                   "DefaultLocale": "en-US", "ManifestType": "version", "ManifestVersion": "1.12.0"})
        for name, text in self.winget.items():
            kind = checks.parse_yaml(text)["ManifestType"]
            self.assertTrue(text.startswith(f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}"
                                            ".1.12.0.schema.json\n"), name)

    def test_facts_come_from_the_product(self):
        # The default locale manifest whole: a field that drifts, or one added, shows.
        self.assertEqual(checks.parse_yaml(self.winget[LOCALE_FILE]),
                         {"PackageIdentifier": "quillet.quillet", "PackageVersion": "1.0", "PackageLocale": "en-US",
                          "Publisher": "The quillet authors", "PublisherUrl": "https://manifest-test.example.org/quillet/",
                          "PackageName": "quillet", "PackageUrl": "https://manifest-test.example.org/quillet/",
                          "License": "MIT",
                          "LicenseUrl": URL + "LICENSE", "Copyright": "Copyright (c) 2026 the quillet authors",
                          "ShortDescription": "A syslog client for sending messages to syslog servers",
                          "Description": "quillet is a small command-line syslog client. One run sends one message.",
                          "Moniker": "quillet", "Tags": ["syslog", "logging", "udp", "cli"],
                          "ManifestType": "defaultLocale", "ManifestVersion": "1.12.0"})
        scoop = json.loads(self.scoop)
        self.assertEqual((scoop["description"], scoop["homepage"]),
                         ("A syslog client for sending messages to syslog servers",
                          "https://manifest-test.example.org/quillet/"))

    def test_without_a_homepage_winget_leaves_its_urls_out(self):
        release = dict(self.release, product=dict(PRODUCT, homepage=""))
        texts = manifests.winget_manifests(release)
        locale = checks.parse_yaml(texts[LOCALE_FILE])
        self.assertEqual(locale, {key: value for key, value in checks.parse_yaml(self.winget[LOCALE_FILE]).items()
                                  if key not in ("PublisherUrl", "PackageUrl")})
        self.assertEqual(checks.check_winget(texts, self.artifacts, self.properties, URL), [])

    def test_without_a_homepage_scoop_is_refused(self):
        release = dict(self.release, product=dict(PRODUCT, homepage=""))
        with self.assertRaisesRegex(manifests.ReleaseError, "-DQUILLET_HOMEPAGE="):
            manifests.scoop_manifest(release)

    def test_architecture_follows_the_pe_header(self):
        release, _ = release_of(pe_image(0xAA64))
        self.assertEqual(release["architecture"], "arm64")

    def test_a_wrong_hash_fails(self):
        texts = dict(self.winget)
        good = checks.sha256(self.artifacts["quillet-1.0-x64.msi"]).upper()
        texts[INSTALLER_FILE] = texts[INSTALLER_FILE].replace(good, "F" * 64)
        self.assertRegex("\n".join(self.winget_problems(texts)), r"InstallerSha256 F{64} is not the SHA-256 of "
                                                                  r"quillet-1\.0-x64\.msi")
        wrong = self.scoop.replace(checks.sha256(self.artifacts["quillet-1.0-windows-x86_64.zip"]).encode(), b"1" * 64)
        self.assertRegex("\n".join(checks.check_scoop(wrong, self.artifacts, URL, VERSION)), "hash 1{64} is not")

    def test_an_exe_of_another_architecture_fails(self):
        arm = pe_image(0xAA64)
        artifacts = dict(self.artifacts, **{"quillet.exe": arm})
        artifacts["quillet-1.0-windows-x86_64.zip"] = zip_of(arm)
        texts = manifests.winget_manifests(dict(self.release, zip={
            "name": "quillet-1.0-windows-x86_64.zip", "sha256": checks.sha256(artifacts["quillet-1.0-windows-x86_64.zip"])}))
        problems = "\n".join(self.winget_problems(texts, artifacts))
        self.assertIn("Architecture x64, but the ZIP's quillet.exe is for arm64", problems)
        self.assertIn("Architecture x64, but quillet.exe is for arm64", problems)

    def test_wrong_product_code_and_alias_fail(self):
        texts = dict(self.winget)
        texts[INSTALLER_FILE] = (texts[INSTALLER_FILE]
                                                   .replace("ProductCode: '{FDDD", "ProductCode: '{EDDD", 1)
                                                   .replace("PortableCommandAlias: quillet", "PortableCommandAlias: qu"))
        problems = "\n".join(self.winget_problems(texts))
        self.assertIn("ProductCode {EDDD1D21-BCEC-5CBC-A101-49D47666DBA3} is not the MSI's", problems)
        self.assertIn("NestedInstallerFiles is not quillet.exe with the alias quillet", problems)

    def test_schema_rules_fail(self):
        cases = [  # (file, old, new, expected problem)
            (VERSION_FILE, "PackageVersion: '1.0'", "PackageVersion: 1.0", "1.0 is not a string"),
            (VERSION_FILE, "ManifestType: version", "ManifestType: installer", "breaks const"),
            (VERSION_FILE, "PackageIdentifier: quillet.quillet", "PackageIdentifier: quillet", "breaks pattern"),
            (VERSION_FILE, "schema.json\n", "schema.json \n", "does not name the 1.12.0 version schema"),
            (LOCALE_FILE, "License: MIT\n", "", "required License is missing"),
            (LOCALE_FILE, "Publisher: The quillet authors", "Publisher: Q", "breaks minLength"),
            (LOCALE_FILE, "Copyright: Copyright", "Copyright: Co\nX: Copyright", "breaks minLength"),
            (LOCALE_FILE, "LicenseUrl: https://example.org/quillet/1.0/LICENSE", "LicenseUrl: https://example.org/L",
             "LicenseUrl https://example.org/L is not a file the release publishes"),
            (INSTALLER_FILE, "InstallerType: zip", "InstallerType: tarball", "breaks enum"),
            (INSTALLER_FILE, "InstallerUrl: https://example.org", "InstallerUrl: ftp://example.org", "breaks pattern"),
            (INSTALLER_FILE, "ManifestVersion: 1.12.0", "ManifestVersion: 1.9.0", "identifier or manifest version differs"),
            (INSTALLER_FILE, "Scope: machine", "Scop: machine", "Scop is not a field"),
            (INSTALLER_FILE, "ReleaseDate: '2026-12-15'", "ReleaseDate: '2026-12-32'", "breaks format date"),
            (INSTALLER_FILE, "ReleaseDate: '2026-12-15'", "ReleaseDate: '15.12.2026'", "breaks format date"),
        ]
        for name, old, new, expected in cases:
            with self.subTest(expected=expected, name=name):
                self.assertIn(old, self.winget[name])
                texts = dict(self.winget, **{name: self.winget[name].replace(old, new, 1)})
                self.assertIn(expected, "\n".join(self.winget_problems(texts)))

    def test_winget_pkgs_folder(self):
        moved = {path.replace("quillet/quillet/1.0/", "quillet/1.0/"): text for path, text in self.winget.items()}
        self.assertIn("not in manifests/q/quillet/quillet/1.0/ as winget-pkgs keeps them",
                      "\n".join(self.winget_problems(moved)))

    def test_scoop_file_rules(self):
        cases = [
            (b"\xef\xbb\xbf" + self.scoop, "byte order mark"),
            (self.scoop.replace(b"\r\n", b"\n"), "line ends other than CRLF"),
            (self.scoop.rstrip(b"\r\n"), "does not end with a line end"),
            (self.scoop.replace(b'"bin": "quillet.exe",', b'"bin": "quillet.exe",  '), "trailing blanks"),
            (self.scoop.replace(b'    "bin"', b'\t"bin"'), "leading whitespace other than spaces"),
            (self.scoop.replace(b'"license": "MIT",\r\n', b""), "required license is missing"),
            (self.scoop.replace(b'"bin"', b'"binary"'), "binary is not a field"),
            (self.scoop.replace(b'"version": "1.0"', b'"version": "1.0 beta"'), "breaks pattern"),
        ]
        for data, expected in cases:
            with self.subTest(expected=expected):
                self.assertIn(expected, "\n".join(checks.check_scoop(data, self.artifacts, URL, VERSION)))

    def test_scoop_follows_the_url(self):
        for url, autoupdate in (
                (URL, "https://example.org/quillet/$version/quillet-$version-windows-x86_64.zip"),
                ("https://github.com/o/quillet/releases/download/v1.0/",
                 "https://github.com/o/quillet/releases/download/v$version/quillet-$version-windows-x86_64.zip")):
            with self.subTest(url=url):
                release, artifacts = release_of(pe_image(0x8664), url)
                data = manifests.scoop_manifest(release).encode()
                manifest = json.loads(data)
                self.assertEqual(manifest["architecture"]["64bit"]["url"], url + "quillet-1.0-windows-x86_64.zip")
                self.assertEqual(manifest["autoupdate"]["architecture"]["64bit"]["url"], autoupdate)
                self.assertEqual(checks.check_scoop(data, artifacts, url, VERSION), [])

    def test_scoop_names_the_architecture_of_the_pe_header(self):
        for machine, architecture in ((0x8664, "64bit"), (0x014C, "32bit"), (0xAA64, "arm64")):
            with self.subTest(architecture=architecture):
                release, artifacts = release_of(pe_image(machine))
                data = manifests.scoop_manifest(release).encode()
                manifest = json.loads(data)
                self.assertEqual((list(manifest["architecture"]), list(manifest["autoupdate"]["architecture"])),
                                 ([architecture], [architecture]))
                self.assertEqual(checks.check_scoop(data, artifacts, URL, VERSION), [])

    def test_scoop_gives_the_zip_for_its_architecture_only(self):
        manifest = json.loads(self.scoop)
        flat = dict(manifest, **manifest["architecture"]["64bit"])
        del flat["architecture"]
        self.assertIn("not given under exactly one architecture",
                      "\n".join(checks.check_scoop(json.dumps(flat, indent=4).replace("\n", "\r\n").encode() + b"\r\n",
                                                   self.artifacts, URL, VERSION)))
        wrong = self.scoop.replace(b'"64bit"', b'"32bit"')
        self.assertIn("the ZIP stands under 32bit, but its quillet.exe is for x64",
                      "\n".join(checks.check_scoop(wrong, self.artifacts, URL, VERSION)))

    def test_checkver_picks_the_highest_version(self):
        # Every URL form the release takes, and what Scoop's checkver reads there when 1.2, 1.9 and 1.10
        # are published: a folder listing sorted by name (1.10/ first, 1.9/ last), or GitHub's latest release.
        def listing(entries):
            return "<html><body><h1>Index</h1>\n" + "".join(f'<a href="{e}/">{e}/</a>\n' for e in entries)

        forms = [
            ("https://example.org/quillet/1.0/", listing(["1.10", "1.2", "1.9", "README"])),
            ("https://example.org/quillet/v1.0/windows/", listing(["v1.10", "v1.2", "v1.9"])),
            ("http://downloads.example.org/quillet-1.0-final/",
             listing(["quillet-1.10-final", "quillet-1.2-final", "quillet-1.9-final", "quillet-2-final"])),
            ("https://github.com/o/quillet/releases/download/v1.0/",
             '<a href="/o/quillet/releases/tag/v1.10">quillet 1.10</a>'),
            ("https://github.com/o/quillet/releases/download/quillet-1.0/",
             '<a href="/o/quillet/releases/tag/quillet-1.10">quillet 1.10</a>'),
        ]
        for url, page in forms:
            with self.subTest(url=url):
                release, _ = release_of(pe_image(0x8664), url)
                checkver = json.loads(manifests.scoop_manifest(release))["checkver"]
                fetched = []

                def fetch(address):
                    fetched.append(address)
                    return page

                self.assertEqual(checks.scoop_checkver(checkver, fetch), "1.10")
                if "github.com" in url:
                    self.assertEqual(fetched, ["https://github.com/o/quillet/releases/latest"])
                else:
                    self.assertEqual(fetched, [manifests.url_pattern(url, VERSION)[0]])

    def test_checkver_of_a_listing_in_any_order(self):
        release, _ = release_of(pe_image(0x8664))
        checkver = json.loads(manifests.scoop_manifest(release))["checkver"]
        for entries, expected in ((["1.9", "1.10", "1.2"], "1.10"), (["1.2", "1.9"], "1.9"),
                                  (["1.10", "2.0", "1.10.1"], "2.0"), (["1.10.1", "1.10"], "1.10.1")):
            page = "".join(f'<a href="{entry}/">{entry}/</a> ' for entry in entries)
            with self.subTest(entries=entries):
                self.assertEqual(checks.scoop_checkver(checkver, lambda address: page), expected)

    def test_a_version_a_listing_cannot_compare_is_refused(self):
        # PowerShell's [version] takes two to four numbers, so checkver's script could compare no other.
        for version in ("1", "1.2.3.4.5"):
            with self.subTest(version=version):
                release, _ = release_of(pe_image(0x8664), f"https://example.org/quillet/{version}/")
                with self.assertRaisesRegex(manifests.ReleaseError, "not two to four numbers"):
                    manifests.scoop_manifest(dict(release, version=version, zip=dict(
                        release["zip"], name=f"quillet-{version}-windows-x86_64.zip")))

    def test_msi_without_codes_is_refused(self):
        with self.assertRaisesRegex(manifests.ReleaseError, "no UpgradeCode"):
            manifests.describe(URL, PRODUCT, "quillet.quillet", pe_image(0x8664), ("a.msi", b""), ("a.zip", b""),
                               {"ProductCode": PRODUCT_CODE, "ProductVersion": "1.0.0"})


class WithoutAHomepage(unittest.TestCase):
    """The tool run as tools/release.sh runs it, on a product.json that names no homepage: before it
    reads an artifact (there are none here) or writes anything, it stops in one line naming the setting."""

    def test_the_tool_stops_in_one_line_and_writes_nothing(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        product, out = os.path.join(folder, "product.json"), os.path.join(folder, "out")
        with open(product, "w", encoding="utf-8") as facts:
            json.dump(dict(PRODUCT, homepage=""), facts)
        tool = os.path.join(HERE, "..", "..", "tools", "release_manifests.py")
        for mode in ([], ["--check-url"]):
            with self.subTest(mode=mode):
                ran = subprocess.run([sys.executable, tool, "--url", URL, "--product", product, "--exe", "-",
                                      "--zip", "-", "--msi", "-", "--out", out, *mode], capture_output=True, text=True)
                self.assertEqual((ran.returncode, ran.stdout, ran.stderr.splitlines()),
                                 (1, "", ["release_manifests.py: the build names no homepage, which the Scoop manifest "
                                          "requires: configure with -DQUILLET_HOMEPAGE=https://..."]))
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
