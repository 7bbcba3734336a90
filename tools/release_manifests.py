"""Writes the winget and Scoop manifests of a release, from the artifacts and the build's product facts.

    python3 tools/release_manifests.py --url URL --product PRODUCT_JSON --exe quillet.exe \
        --zip quillet-VERSION-windows-x86_64.zip --msi quillet-VERSION-x64.msi --out OUTPUT_DIR \
        [--msiinfo msiinfo] [--identifier Publisher.Package]

Every value a package manager checks comes from the files: the SHA-256 of the
MSI and the ZIP, the MSI's ProductCode and UpgradeCode (its Property table, read
with msiinfo from msitools), and the architecture from quillet.exe's PE header.
What the package says of itself (version, publisher, copyright, descriptions,
homepage, release date) is the build's product.json, made by CMake from the
facts beside project() in CMakeLists.txt. Each file's address is the release
URL followed by its name; the release publishes LICENSE there too. The
homepage is the release's setting QUILLET_HOMEPAGE: winget's manifests leave
their URLs out without it, but a Scoop manifest must have one, so a product
without a homepage is refused before anything is read or written.

OUTPUT_DIR/winget/ gets the multi-file manifest (version, default locale,
installer) in the folder winget-pkgs keeps it in
(manifests/q/quillet/quillet/VERSION/), in the schema version the manifests
merged there carry; OUTPUT_DIR/bucket/quillet.json the Scoop manifest of the
ZIP, where a Scoop bucket holds it, written as Scoop's buckets test their files:
UTF-8 without a byte order mark, CRLF line ends, four-space indentation, a
final line end and no trailing blanks.

Everything but main() is a pure function, so that the tests can hold each
against a table of cases. Python's standard library only.
"""
import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_image  # noqa: E402

# The schema version of the manifests merged in winget-pkgs: a winget client
# older than a manifest's version cannot read it at all.
WINGET_MANIFEST_VERSION = "1.12.0"
WINGET_LOCALE = "en-US"
DEFAULT_IDENTIFIER = "quillet.quillet"
LICENSE = "MIT"
LICENSE_FILE = "LICENSE"
TAGS = ["syslog", "logging", "udp", "cli"]
PROGRAM = "quillet.exe"
COMMAND = "quillet"
# Scoop's names of the architectures, by winget's (pe_image.MACHINES).
SCOOP_ARCHITECTURES = {"x64": "64bit", "x86": "32bit", "arm64": "arm64"}
# The versions a folder listing names, as CMake writes them: two to four numbers.
LISTED_VERSION = r"\d+(?:\.\d+){1,3}"


class ReleaseError(Exception):
    """A release that cannot be described: the message says why."""


def pe_architecture(image):
    """The winget architecture of a PE image (bytes)."""
    try:
        return pe_image.machine(image)
    except pe_image.PeError as error:
        raise ReleaseError(str(error)) from None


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


def require_homepage(product):
    """The product's homepage, which Scoop's schema requires of every manifest."""
    if not product.get("homepage"):
        raise ReleaseError("the build names no homepage, which the Scoop manifest requires: configure with "
                           "-DQUILLET_HOMEPAGE=https://...")
    return product["homepage"]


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


def winget_folder(identifier, version):
    """Where winget-pkgs keeps a version's manifests: manifests/<first letter>/<publisher>/<package>/<version>."""
    parts = identifier.split(".")
    return "/".join(["manifests", parts[0][0].lower()] + parts + [version])


def optional(key, value):
    """A field the schema lets a manifest leave out: no (key, value) pair at all when the value is empty."""
    return [(key, value)] if value else []


def winget_manifests(release):
    """{path under winget/: text} of the three winget manifests. `release` holds: identifier, version, url,
    product (the product facts), architecture, msi and zip (each a dict of name and sha256), product_code,
    upgrade_code."""
    identifier, version, base = release["identifier"], release["version"], release_base(release["url"])
    product = release["product"]
    common = [("PackageIdentifier", identifier), ("PackageVersion", version)]
    version_manifest = yaml_document(schema_url("version"), common + [
        ("DefaultLocale", WINGET_LOCALE), ("ManifestType", "version"), ("ManifestVersion", WINGET_MANIFEST_VERSION)])
    homepage = product["homepage"]
    locale_manifest = yaml_document(schema_url("defaultLocale"), common + [
        ("PackageLocale", WINGET_LOCALE), ("Publisher", product["publisher"])] + optional("PublisherUrl", homepage)
        + [("PackageName", product["name"])] + optional("PackageUrl", homepage) + [("License", LICENSE),
        ("LicenseUrl", base + LICENSE_FILE), ("Copyright", product["copyright"]),
        ("ShortDescription", product["about"]), ("Description", " ".join(product["long_description"].split())),
        ("Moniker", COMMAND), ("Tags", TAGS), ("ManifestType", "defaultLocale"),
        ("ManifestVersion", WINGET_MANIFEST_VERSION)])
    msi = [("Architecture", release["architecture"]), ("InstallerType", "msi"), ("Scope", "machine"),
           ("InstallerUrl", base + release["msi"]["name"]), ("InstallerSha256", release["msi"]["sha256"].upper()),
           ("UpgradeBehavior", "install"), ("ProductCode", release["product_code"]),
           ("AppsAndFeaturesEntries", [[("DisplayName", product["name"]), ("Publisher", product["publisher"]),
                                        ("ProductCode", release["product_code"]),
                                        ("UpgradeCode", release["upgrade_code"])]])]
    zip_installer = [("Architecture", release["architecture"]), ("InstallerType", "zip"),
                     ("NestedInstallerType", "portable"),
                     ("NestedInstallerFiles", [[("RelativeFilePath", PROGRAM), ("PortableCommandAlias", COMMAND)]]),
                     ("InstallerUrl", base + release["zip"]["name"]),
                     ("InstallerSha256", release["zip"]["sha256"].upper())]
    installer_manifest = yaml_document(schema_url("installer"), common + [
        ("Commands", [COMMAND]), ("ReleaseDate", product["release_date"]), ("Installers", [msi, zip_installer]),
        ("ManifestType", "installer"), ("ManifestVersion", WINGET_MANIFEST_VERSION)])
    folder = winget_folder(identifier, version)
    return {f"{folder}/{identifier}.yaml": version_manifest,
            f"{folder}/{identifier}.locale.{WINGET_LOCALE}.yaml": locale_manifest,
            f"{folder}/{identifier}.installer.yaml": installer_manifest}


def powershell_quoted(text):
    """A PowerShell single-quoted string holding text as it is."""
    return "'" + text.replace("'", "''") + "'"


def scoop_checkver(base, version):
    """Scoop's checkver for a release URL. Scoop takes the first match of its regex (with reverse, the
    last) and sorts nothing. A GitHub release is checked through GitHub's latest release; a plain folder
    listing is sorted by name, 1.10/ before 1.9/, so its script picks the highest version of the listing
    ($page) as System.Version compares them, and the regex reads that one back."""
    head, prefix, suffix, _ = url_pattern(base, version)
    repository = github_repository(base)
    if repository:
        if prefix in ("", "v", "V") and not suffix:
            return {"github": repository}
        return {"github": repository, "regex": "/releases/tag/" + re.escape(prefix) + r"([\d.]+)" + re.escape(suffix)}
    if not re.fullmatch(LISTED_VERSION, version):
        raise ReleaseError(f"the version {version} is not two to four numbers, which Scoop's check of a folder "
                           "listing compares")
    listed = re.escape(prefix) + "(" + LISTED_VERSION + ")" + re.escape(suffix) + "/"
    return {
        "url": head,
        "script": [f"$listed = [regex]::Matches($page, {powershell_quoted(listed)}) | "
                   "ForEach-Object { [version]$_.Groups[1].Value }",
                   "($listed | Sort-Object | Select-Object -Last 1).ToString()"],
        "regex": r"^([\d.]+)$",
    }


def scoop_manifest(release):
    """The text of the Scoop manifest of the ZIP, as Scoop's bucket tests want the file."""
    version, base = release["version"], release_base(release["url"])
    head, prefix, suffix, tail = url_pattern(base, version)
    zip_name = release["zip"]["name"]
    if version not in zip_name:
        raise ReleaseError(f"the ZIP's name {zip_name!r} does not hold the version {version}")
    if release["architecture"] not in SCOOP_ARCHITECTURES:
        raise ReleaseError(f"Scoop has no architecture for {release['architecture']}")
    architecture = SCOOP_ARCHITECTURES[release["architecture"]]
    product = release["product"]
    manifest = {
        "version": version,
        "description": product["about"],
        "homepage": require_homepage(product),
        "license": LICENSE,
        "architecture": {architecture: {"url": base + zip_name, "hash": release["zip"]["sha256"].lower()}},
        "bin": PROGRAM,
        "checkver": scoop_checkver(base, version),
        "autoupdate": {"architecture": {architecture: {
            "url": head + prefix + "$version" + suffix + "/" + tail + zip_name.replace(version, "$version")}}},
    }
    return (json.dumps(manifest, indent=4, ensure_ascii=False) + "\n").replace("\n", "\r\n")


def describe(url, product, identifier, exe, msi, zip_file, properties):
    """The release dict the two writers take, from the product facts, the artifacts' bytes and the MSI's
    properties."""
    for name in ("ProductCode", "UpgradeCode"):
        if not re.fullmatch(r"\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}", properties.get(name, "")):
            raise ReleaseError(f"the MSI has no {name} of the form {{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}}")
    version = product["version"]
    if properties.get("ProductVersion", "").split(".")[:2] != version.split(".")[:2]:
        raise ReleaseError(f"the MSI is version {properties.get('ProductVersion')}, the release {version}")
    return {
        "identifier": identifier, "version": version, "url": release_base(url), "product": product,
        "architecture": pe_architecture(exe),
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
    for name in ("url", "product", "exe", "zip", "msi", "out"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--msiinfo", default="msiinfo")
    parser.add_argument("--identifier", default=DEFAULT_IDENTIFIER)
    parser.add_argument("--check-url", action="store_true", help="only check that the URL can be used")
    args = parser.parse_args()
    try:
        with open(args.product, encoding="utf-8") as facts:
            product = json.load(facts)
        require_homepage(product)
        if args.check_url:
            scoop_checkver(release_base(args.url), product["version"])
            return 0
        exported = subprocess.run([args.msiinfo, "export", args.msi, "Property"], capture_output=True, text=True)
        if exported.returncode != 0:
            raise ReleaseError(f"msiinfo could not read the MSI's Property table: {exported.stderr.strip()}")

        def read(path):
            with open(path, "rb") as artifact:
                return artifact.read()

        release = describe(args.url, product, args.identifier, read(args.exe),
                           (os.path.basename(args.msi), read(args.msi)), (os.path.basename(args.zip), read(args.zip)),
                           msi_properties(exported.stdout))
        written = {os.path.join("winget", *name.split("/")): text for name, text in winget_manifests(release).items()}
        written[os.path.join("bucket", "quillet.json")] = scoop_manifest(release)
        for name, text in written.items():
            write(os.path.join(args.out, name), text)
    except ReleaseError as error:
        print(f"release_manifests.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
