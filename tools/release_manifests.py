"""Writes the winget and Scoop manifests of a release, from the artifacts themselves.

    python3 tools/release_manifests.py --url URL --version VERSION --exe quillet.exe \
        --zip quillet-VERSION-windows-x86_64.zip --msi quillet-VERSION-x64.msi --out OUTPUT_DIR \
        [--msiinfo msiinfo] [--homepage URL] [--identifier Publisher.Package]

Every value a package manager checks comes from the files: the SHA-256 of the
MSI and the ZIP, the MSI's ProductCode and UpgradeCode (its Property table, read
with msiinfo from msitools), and the architecture from quillet.exe's PE header.
Each installer's address is the release URL followed by the file's name.

OUTPUT_DIR/winget/ gets the multi-file manifest (version, default locale,
installer) of winget's newest published schema; OUTPUT_DIR/scoop/quillet.json
the Scoop manifest of the ZIP, written as Scoop's buckets test their files:
UTF-8 without a byte order mark, CRLF line ends, four-space indentation, a final
line end and no trailing blanks.

Everything but main() is a pure function, so that the tests can hold each
against a table of cases. Python's standard library only.
"""
import argparse
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import urllib.parse

# The newest schema winget-pkgs takes (microsoft/winget-cli schemas/JSON/manifests/v1.28.0).
WINGET_MANIFEST_VERSION = "1.28.0"
WINGET_LOCALE = "en-US"
DEFAULT_IDENTIFIER = "quillet.quillet"
PUBLISHER = "The quillet authors"
PACKAGE_NAME = "quillet"
LICENSE = "MIT"
SHORT_DESCRIPTION = "A small, exact command-line syslog client"
DESCRIPTION = ("One run sends one message as one UDP datagram in the traditional BSD syslog layout, "
               "prints what it did, and ends with a status you can script against.")
PROGRAM = "quillet.exe"
COMMAND = "quillet"

# IMAGE_FILE_HEADER.Machine values and the names winget gives them.
PE_MACHINES = {0x8664: "x64", 0x014C: "x86", 0xAA64: "arm64", 0x01C4: "arm"}


class ReleaseError(Exception):
    """A release that cannot be described: the message says why."""


def pe_architecture(image):
    """The winget architecture of a PE image (bytes), read from its COFF header's Machine field."""
    if len(image) < 0x40 or image[:2] != b"MZ":
        raise ReleaseError("not a PE image: no MZ header")
    offset = struct.unpack_from("<I", image, 0x3C)[0]
    if offset + 6 > len(image) or image[offset:offset + 4] != b"PE\0\0":
        raise ReleaseError("not a PE image: no PE signature where the MZ header points")
    machine = struct.unpack_from("<H", image, offset + 4)[0]
    if machine not in PE_MACHINES:
        raise ReleaseError(f"PE image for machine 0x{machine:04X}, which winget has no architecture for")
    return PE_MACHINES[machine]


def msi_properties(idt):
    """The Property table as msiinfo exports it (tab-separated, three header lines) to a dict."""
    lines = idt.replace("\r\n", "\n").split("\n")
    if len(lines) < 3 or lines[0].split("\t")[:2] != ["Property", "Value"]:
        raise ReleaseError("not an exported Property table")
    properties = {}
    for line in lines[3:]:
        if line:
            name, _, value = line.partition("\t")
            properties[name] = value
    return properties


def release_base(url):
    """The release URL as the folder the files are in: http(s), with a host, ending in one slash."""
    parts = urllib.parse.urlsplit(url)
    if parts.scheme not in ("https", "http") or not parts.netloc:
        raise ReleaseError(f"QUILLET_RELEASE_URL must be an http or https address, not {url!r}")
    if parts.query or parts.fragment:
        raise ReleaseError(f"QUILLET_RELEASE_URL must name a folder, without ? or #: {url!r}")
    if re.search(r"\s", url):
        raise ReleaseError(f"QUILLET_RELEASE_URL must not hold blanks: {url!r}")
    return url if url.endswith("/") else url + "/"


def url_pattern(url, version):
    """How the release URL names the version: (head, prefix, suffix, tail), where the URL is
    head + prefix + version + suffix + "/" + tail and prefix + version + suffix is one path segment,
    the last one that holds the version. Scoop's autoupdate and checkver follow it."""
    base = release_base(url)
    parts = urllib.parse.urlsplit(base)
    segments = parts.path.split("/")
    for index in range(len(segments) - 1, -1, -1):
        segment = segments[index]
        found = segment.rfind(version)
        if found >= 0:
            head = urllib.parse.urlunsplit((parts.scheme, parts.netloc, "/".join(segments[:index]) + "/", "", ""))
            tail = "/".join(segments[index + 1:])
            return head, segment[:found], segment[found + len(version):], tail
    raise ReleaseError(f"QUILLET_RELEASE_URL must name the version {version} in its path (for example "
                       f"https://example.org/quillet/{version}/), so that Scoop's autoupdate can follow it: {url!r}")


def github_repository(url):
    """https://github.com/OWNER/REPO for a GitHub release download address, else None."""
    match = re.match(r"^https://github\.com/([^/]+)/([^/]+)/releases/download/", url)
    return f"https://github.com/{match.group(1)}/{match.group(2)}" if match else None


def homepage_of(url, version):
    """The project's page when none is given: the GitHub repository, or the folder above the versions."""
    return github_repository(url) or url_pattern(url, version)[0]


def yaml_scalar(value):
    """A YAML scalar that every YAML reader takes as this very string: plain where that is safe,
    single-quoted otherwise (numbers, braces, booleans, colons and the like)."""
    plain = (re.fullmatch(r"[A-Za-z][A-Za-z0-9 ._/,()+-]*", value) or re.fullmatch(r"https?://[^\s#'\"]+", value)
             or re.fullmatch(r"\d+(\.\d+){2,}", value))
    if plain and not value.endswith(" ") and value.lower() not in ("yes", "no", "true", "false", "on", "off",
                                                                   "null", "y", "n"):
        return value
    return "'" + value.replace("'", "''") + "'"


def yaml_document(schema, items):
    """A manifest as YAML: the schema comment, then (key, value) items, where a value is a string,
    a list of strings, or a list of lists of (key, value) items."""
    lines = [f"# yaml-language-server: $schema={schema}", ""]

    def mapping(pairs, indent, first_prefix=None):
        for position, (key, value) in enumerate(pairs):
            prefix = first_prefix if position == 0 and first_prefix is not None else " " * indent
            if isinstance(value, str):
                lines.append(f"{prefix}{key}: {yaml_scalar(value)}")
            elif value and isinstance(value[0], str):
                lines.append(f"{prefix}{key}:")
                lines.extend(f"{' ' * (indent + 2)}- {yaml_scalar(item)}" for item in value)
            else:
                lines.append(f"{prefix}{key}:")
                for entry in value:
                    mapping(entry, indent + 4, " " * (indent + 2) + "- ")

    mapping(items, 0)
    return "\n".join(lines) + "\n"


def schema_url(kind):
    return f"https://aka.ms/winget-manifest.{kind}.{WINGET_MANIFEST_VERSION}.schema.json"


def winget_manifests(release):
    """{file name: text} of the three winget manifests. `release` holds: identifier, version, url,
    homepage, architecture, msi and zip (each a dict of name and sha256), product_code, upgrade_code."""
    identifier, version, base = release["identifier"], release["version"], release_base(release["url"])
    common = [("PackageIdentifier", identifier), ("PackageVersion", version)]
    version_manifest = yaml_document(schema_url("version"), common + [
        ("DefaultLocale", WINGET_LOCALE), ("ManifestType", "version"), ("ManifestVersion", WINGET_MANIFEST_VERSION)])
    locale_manifest = yaml_document(schema_url("defaultLocale"), common + [
        ("PackageLocale", WINGET_LOCALE), ("Publisher", PUBLISHER), ("PackageName", PACKAGE_NAME),
        ("PackageUrl", release["homepage"]), ("License", LICENSE), ("ShortDescription", SHORT_DESCRIPTION),
        ("Description", DESCRIPTION), ("Moniker", COMMAND), ("Tags", ["syslog", "logging", "udp", "cli"]),
        ("ManifestType", "defaultLocale"), ("ManifestVersion", WINGET_MANIFEST_VERSION)])
    msi = [("Architecture", release["architecture"]), ("InstallerType", "msi"), ("Scope", "machine"),
           ("InstallerUrl", base + release["msi"]["name"]), ("InstallerSha256", release["msi"]["sha256"].upper()),
           ("UpgradeBehavior", "install"), ("ProductCode", release["product_code"]),
           ("AppsAndFeaturesEntries", [[("DisplayName", PACKAGE_NAME), ("Publisher", PUBLISHER),
                                        ("ProductCode", release["product_code"]),
                                        ("UpgradeCode", release["upgrade_code"])]])]
    zip_installer = [("Architecture", release["architecture"]), ("InstallerType", "zip"),
                     ("NestedInstallerType", "portable"),
                     ("NestedInstallerFiles", [[("RelativeFilePath", PROGRAM), ("PortableCommandAlias", COMMAND)]]),
                     ("InstallerUrl", base + release["zip"]["name"]),
                     ("InstallerSha256", release["zip"]["sha256"].upper())]
    installer_manifest = yaml_document(schema_url("installer"), common + [
        ("Commands", [COMMAND]), ("Installers", [msi, zip_installer]),
        ("ManifestType", "installer"), ("ManifestVersion", WINGET_MANIFEST_VERSION)])
    return {f"{identifier}.yaml": version_manifest,
            f"{identifier}.locale.{WINGET_LOCALE}.yaml": locale_manifest,
            f"{identifier}.installer.yaml": installer_manifest}


def scoop_manifest(release):
    """The text of the Scoop manifest of the ZIP, as Scoop's bucket tests want the file."""
    version, base = release["version"], release_base(release["url"])
    head, prefix, suffix, tail = url_pattern(base, version)
    zip_name = release["zip"]["name"]
    if version not in zip_name:
        raise ReleaseError(f"the ZIP's name {zip_name!r} does not hold the version {version}")
    repository = github_repository(base)
    if repository:
        checkver = {"github": repository}
    else:
        checkver = {"url": head, "regex": re.escape(prefix) + r"(\d[\w.+-]*)" + re.escape(suffix) + "/",
                    "reverse": True}
    manifest = {
        "version": version,
        "description": SHORT_DESCRIPTION,
        "homepage": release["homepage"],
        "license": LICENSE,
        "url": base + zip_name,
        "hash": release["zip"]["sha256"].lower(),
        "bin": PROGRAM,
        "checkver": checkver,
        "autoupdate": {"url": head + prefix + "$version" + suffix + "/" + tail + zip_name.replace(version, "$version")},
    }
    return (json.dumps(manifest, indent=4, ensure_ascii=False) + "\n").replace("\n", "\r\n")


def describe(url, version, homepage, identifier, exe, msi, zip_file, properties):
    """The release dict the two writers take, from the artifacts' bytes and the MSI's properties."""
    for name in ("ProductCode", "UpgradeCode"):
        if not re.fullmatch(r"\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}", properties.get(name, "")):
            raise ReleaseError(f"the MSI has no {name} of the form {{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}}")
    if properties.get("ProductVersion", "").split(".")[:2] != version.split(".")[:2]:
        raise ReleaseError(f"the MSI is version {properties.get('ProductVersion')}, the release {version}")
    return {
        "identifier": identifier, "version": version, "url": release_base(url),
        "homepage": homepage or homepage_of(url, version), "architecture": pe_architecture(exe),
        "msi": {"name": msi[0], "sha256": hashlib.sha256(msi[1]).hexdigest()},
        "zip": {"name": zip_file[0], "sha256": hashlib.sha256(zip_file[1]).hexdigest()},
        "product_code": properties["ProductCode"], "upgrade_code": properties["UpgradeCode"],
    }


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for name in ("url", "version", "exe", "zip", "msi", "out"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--msiinfo", default="msiinfo")
    parser.add_argument("--homepage", default="")
    parser.add_argument("--identifier", default=DEFAULT_IDENTIFIER)
    parser.add_argument("--check-url", action="store_true", help="only check that the URL can be used")
    args = parser.parse_args()
    try:
        if args.check_url:
            url_pattern(args.url, args.version)
            return 0
        exported = subprocess.run([args.msiinfo, "export", args.msi, "Property"], capture_output=True, text=True)
        if exported.returncode != 0:
            raise ReleaseError(f"msiinfo could not read the MSI's Property table: {exported.stderr.strip()}")

        def read(path):
            with open(path, "rb") as artifact:
                return artifact.read()

        release = describe(args.url, args.version, args.homepage, args.identifier, read(args.exe),
                           (os.path.basename(args.msi), read(args.msi)), (os.path.basename(args.zip), read(args.zip)),
                           msi_properties(exported.stdout))
        for name, text in winget_manifests(release).items():
            write(os.path.join(args.out, "winget", name), text)
        write(os.path.join(args.out, "scoop", "quillet.json"), scoop_manifest(release))
    except ReleaseError as error:
        print(f"release_manifests.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
