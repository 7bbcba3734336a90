"""Checks the winget and Scoop manifests of a release against the published
schemas and against the artifacts they describe.

The schema rules are written out here from the published schemas (winget-cli
schemas/JSON/manifests/v1.12.0, manifest.version, manifest.defaultLocale and
manifest.installer 1.12.0.json; Scoop's schema.json), for the fields the release
writes: required fields, types, patterns, formats, lengths and enumerations. Nothing is fetched: the
tests run without a network. The file rules are those Scoop's bucket tests
apply (test/Import-File-Tests.ps1): no UTF-8 byte order mark, CRLF line ends, a
final line end, no trailing blanks, indentation by spaces only.

The manifests are read with a reader of the plain YAML subset they are written
in, which resolves unquoted scalars as YAML does (1.0 is a number, yes a
boolean), so a value that a YAML reader would not take as a string fails its
"string" type. Every function returns a list of the problems found; empty means
the manifests are right.

scoop_checkver() runs a manifest's checkver on a page as Scoop's checkver.ps1
does, so that a test can hold the version it picks from a folder listing.
"""
import datetime
import hashlib
import io
import json
import os
import re
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pe_image  # noqa: E402
from release_manifests import WINGET_MANIFEST_VERSION  # noqa: E402

# --- a reader of the block YAML the manifests use -------------------------------------------------


class YamlError(Exception):
    pass


def _scalar(text, number):
    if text.startswith("'"):
        if not re.fullmatch(r"'(?:[^']|'')*'", text):
            raise YamlError(f"line {number}: unterminated single-quoted scalar")
        return text[1:-1].replace("''", "'")
    if text.startswith('"'):
        return json.loads(text)
    if text[0] in "[{&*!|>%@`":
        raise YamlError(f"line {number}: {text[0]!r} starts a construct this reader does not take")
    text = re.sub(r"\s+#.*$", "", text)
    if ": " in text or text.endswith(":"):
        raise YamlError(f"line {number}: a plain scalar holding ': '")
    if text in ("~", "null", "Null", "NULL"):
        return None
    if text.lower() in ("true", "false", "yes", "no", "on", "off", "y", "n"):
        return text.lower() in ("true", "yes", "on", "y")
    if re.fullmatch(r"[-+]?(0|[1-9][0-9_]*|0x[0-9a-fA-F]+|0o?[0-7]+)", text):
        return int(text.replace("_", ""), 0) if not re.fullmatch(r"0[0-7]+", text) else int(text, 8)
    if re.fullmatch(r"[-+]?(\d[\d_]*)?\.\d*([eE][-+]?\d+)?|[-+]?\d+[eE][-+]?\d+|[-+]?\.(inf|Inf|INF)|\.(nan|NaN|NAN)",
                    text) and text not in (".", "+.", "-."):
        return float(text.replace("_", ""))
    return text


def parse_yaml(text):
    lines = []
    for number, raw in enumerate(text.split("\n"), 1):
        stripped = raw.strip()
        if not stripped or stripped.startswith("#"):
            continue
        indent = len(raw) - len(raw.lstrip(" "))
        if raw[indent] == "\t":
            raise YamlError(f"line {number}: a tab in the indentation")
        lines.append([indent, stripped, number])
    if not lines:
        return None
    value, position = _block(lines, 0, lines[0][0])
    if position != len(lines):
        raise YamlError(f"line {lines[position][2]}: indentation does not fit")
    return value


def _block(lines, position, indent):
    if lines[position][1] == "-" or lines[position][1].startswith("- "):
        return _sequence(lines, position, indent)
    return _mapping(lines, position, indent)


def _sequence(lines, position, indent):
    items = []
    while position < len(lines) and lines[position][0] == indent and lines[position][1].startswith("- "):
        rest = lines[position][1][2:].strip()
        if re.match(r"^[A-Za-z0-9_$]+:( |$)", rest):
            lines[position] = [indent + 2, rest, lines[position][2]]
            value, position = _mapping(lines, position, indent + 2)
        else:
            value, position = _scalar(rest, lines[position][2]), position + 1
        items.append(value)
    return items, position


def _mapping(lines, position, indent):
    result = {}
    while position < len(lines) and lines[position][0] == indent and not lines[position][1].startswith("- "):
        _, text, number = lines[position]
        match = re.fullmatch(r"([A-Za-z0-9_$]+):(?: (.*))?", text)
        if not match:
            raise YamlError(f"line {number}: not a key and value: {text!r}")
        key, rest = match.group(1), (match.group(2) or "").strip()
        if key in result:
            raise YamlError(f"line {number}: {key} given twice")
        position += 1
        if rest:
            result[key] = _scalar(rest, number)
        elif position < len(lines) and (lines[position][0] > indent or
                                        (lines[position][0] == indent and lines[position][1].startswith("- "))):
            result[key], position = _block(lines, position, lines[position][0])
        else:
            result[key] = None
    return result, position


# --- the schema rules ------------------------------------------------------------------------------

_ID = r"^[^\.\s\\/:\*\?\"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?\"<>\|\x01-\x1f]{1,32}){1,7}$"
_VERSION = r"^[^\\/:\*\?\"<>\|\x01-\x1f]+$"
_LOCALE = r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$"
_U16 = r"(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
_MANIFEST_VERSION = rf"^{_U16}(\.{_U16}){{2}}$"
_URL = r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$"
_SHA256 = r"^[A-Fa-f0-9]{64}$"


def _s(pattern=None, min_length=None, max_length=None, enum=None, const=None, format=None):
    return {"type": "string", "pattern": pattern, "minLength": min_length, "maxLength": max_length,
            "enum": enum, "const": const, "format": format}


def _strings(item, max_items):
    return {"type": "array", "items": item, "maxItems": max_items, "uniqueItems": True}


_COMMON = {"PackageIdentifier": _s(_ID, max_length=128), "PackageVersion": _s(_VERSION, max_length=128),
           "ManifestVersion": _s(_MANIFEST_VERSION)}
WINGET_VERSION = {"type": "object", "required": ["PackageIdentifier", "PackageVersion", "DefaultLocale",
                                                 "ManifestType", "ManifestVersion"],
                  "properties": dict(_COMMON, DefaultLocale=_s(_LOCALE, max_length=20), ManifestType=_s(const="version"))}
_TAG = _s(min_length=1, max_length=40)
WINGET_DEFAULT_LOCALE = {
    "type": "object",
    "required": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName", "License",
                 "ShortDescription", "ManifestType", "ManifestVersion"],
    "properties": dict(_COMMON, PackageLocale=_s(_LOCALE, max_length=20), Publisher=_s(min_length=2, max_length=256),
                       PublisherUrl=_s(_URL, max_length=2048), PackageName=_s(min_length=2, max_length=256),
                       PackageUrl=_s(_URL, max_length=2048), License=_s(min_length=3, max_length=512),
                       LicenseUrl=_s(_URL, max_length=2048), Copyright=_s(min_length=3, max_length=512),
                       ShortDescription=_s(min_length=3, max_length=256),
                       Description=_s(min_length=3, max_length=10000), Moniker=_TAG, Tags=_strings(_TAG, 16),
                       ManifestType=_s(const="defaultLocale"))}
_INSTALLER_TYPES = ["msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa", "portable", "font"]
_PRODUCT_CODE = _s(min_length=1, max_length=255)
_INSTALLER = {
    "type": "object", "required": ["Architecture", "InstallerUrl", "InstallerSha256"],
    "properties": {
        "Architecture": _s(enum=["x86", "x64", "arm", "arm64", "neutral"]),
        "InstallerType": _s(enum=_INSTALLER_TYPES),
        "NestedInstallerType": _s(enum=[t for t in _INSTALLER_TYPES if t not in ("zip", "pwa")]),
        "NestedInstallerFiles": {"type": "array", "maxItems": 1024, "items": {
            "type": "object", "required": ["RelativeFilePath"],
            "properties": {"RelativeFilePath": _s(min_length=1, max_length=512),
                           "PortableCommandAlias": _s(min_length=1, max_length=40)}}},
        "Scope": _s(enum=["user", "machine"]),
        "InstallerUrl": _s(_URL, max_length=2048),
        "InstallerSha256": _s(_SHA256),
        "UpgradeBehavior": _s(enum=["install", "uninstallPrevious", "deny"]),
        "ProductCode": _PRODUCT_CODE,
        "AppsAndFeaturesEntries": {"type": "array", "maxItems": 128, "uniqueItems": True, "items": {
            "type": "object", "properties": {
                "DisplayName": _s(min_length=1, max_length=256), "Publisher": _s(min_length=1, max_length=256),
                "DisplayVersion": _s(min_length=1, max_length=128), "ProductCode": _PRODUCT_CODE,
                "UpgradeCode": _PRODUCT_CODE, "InstallerType": _s(enum=_INSTALLER_TYPES)}}},
        "Commands": _strings(_s(min_length=1, max_length=40), 16),
    }}
WINGET_INSTALLER = {
    "type": "object", "required": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType",
                                   "ManifestVersion"],
    "properties": dict(_COMMON, Installers={"type": "array", "minItems": 1, "maxItems": 1024, "items": _INSTALLER},
                       Commands=_strings(_s(min_length=1, max_length=40), 16), MinimumOSVersion=_s(),
                       ReleaseDate=_s(format="date"),
                       ManifestType=_s(const="installer"))}

_SCOOP_HASH = r"^([a-fA-F0-9]{64}|(sha1|sha256|sha512|md5):([a-fA-F0-9]{32}|[a-fA-F0-9]{40}|[a-fA-F0-9]{64}|[a-fA-F0-9]{128}))$"
_URI = r"^[A-Za-z][A-Za-z0-9+.-]*:\S+$"
_SCOOP_ARCHITECTURES = ("32bit", "64bit", "arm64")
_SCOOP_DOWNLOAD = {"type": "object", "additionalProperties": False, "required": ["url", "hash"],
                   "properties": {"url": dict(_s(_URI), notPattern=r"\$"), "hash": _s(_SCOOP_HASH)}}
_SCOOP_AUTOUPDATE_DOWNLOAD = {"type": "object", "additionalProperties": False, "required": ["url"],
                              "properties": {"url": _s(_URI)}}
SCOOP = {
    "type": "object", "additionalProperties": False, "required": ["version", "homepage", "license"],
    "properties": {
        "version": _s(r"^[\w\.\-+_]+$"), "description": _s(), "homepage": _s(_URI),
        "license": _s(), "url": dict(_s(_URI), notPattern=r"\$"), "hash": _s(_SCOOP_HASH),
        "architecture": {"type": "object", "additionalProperties": False,
                         "properties": {name: _SCOOP_DOWNLOAD for name in _SCOOP_ARCHITECTURES}},
        "bin": _s(),
        "checkver": {"type": "object", "additionalProperties": False, "properties": {
            "github": _s(_URI), "url": _s(_URI), "regex": dict(_s(), regex=True), "reverse": {"type": "boolean"},
            "script": {"type": "array", "items": _s(), "minItems": 1}}},
        "autoupdate": {"type": "object", "additionalProperties": False, "properties": {
            "url": _s(_URI), "architecture": {"type": "object", "additionalProperties": False, "properties": {
                name: _SCOOP_AUTOUPDATE_DOWNLOAD for name in _SCOOP_ARCHITECTURES}}}},
    }}


def validate(value, schema, where):
    """The problems of `value` against a schema of the kinds above (a JSON Schema subset)."""
    problems = []
    kind = schema.get("type")
    types = {"string": str, "array": list, "object": dict, "boolean": bool}
    if kind and not (isinstance(value, types[kind]) and not (kind != "boolean" and isinstance(value, bool))):
        return [f"{where}: {value!r} is not a {kind}"]
    if kind == "string":
        for rule, test in (("pattern", lambda p: re.search(p, value)), ("notPattern", lambda p: not re.search(p, value)),
                           ("minLength", lambda n: len(value) >= n), ("maxLength", lambda n: len(value) <= n),
                           ("enum", lambda e: value in e), ("const", lambda c: value == c)):
            if schema.get(rule) is not None and not test(schema[rule]):
                problems.append(f"{where}: {value!r} breaks {rule} {schema[rule]!r}")
        if schema.get("format") == "date":
            try:
                datetime.date.fromisoformat(value if re.fullmatch(r"\d{4}-\d{2}-\d{2}", value) else "")
            except ValueError:
                problems.append(f"{where}: {value!r} breaks format date (YYYY-MM-DD, a real day)")
        if schema.get("regex"):
            try:
                re.compile(value)
            except re.error as error:
                problems.append(f"{where}: not a regular expression: {error}")
    elif kind == "array":
        if schema.get("minItems") is not None and len(value) < schema["minItems"]:
            problems.append(f"{where}: fewer than {schema['minItems']} items")
        if schema.get("maxItems") is not None and len(value) > schema["maxItems"]:
            problems.append(f"{where}: more than {schema['maxItems']} items")
        if schema.get("uniqueItems") and len({json.dumps(item, sort_keys=True) for item in value}) != len(value):
            problems.append(f"{where}: items repeat")
        for index, item in enumerate(value):
            problems += validate(item, schema["items"], f"{where}[{index}]")
    elif kind == "object":
        for name in schema.get("required", []):
            if name not in value:
                problems.append(f"{where}: required {name} is missing")
        for name, item in value.items():
            if name in schema.get("properties", {}):
                problems += validate(item, schema["properties"][name], f"{where}.{name}")
            else:
                # The winget schemas allow other fields; an unknown one here is a typo all the same.
                problems.append(f"{where}: {name} is not a field of the schema")
    return problems


# --- the artifacts ---------------------------------------------------------------------------------

def machine_of(image):
    """The architecture in a PE image's COFF header, or a text saying why there is none."""
    try:
        return pe_image.machine(image)
    except pe_image.PeError as error:
        return str(error)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def check_winget(paths, artifacts, msi_properties, release_url, identifier="quillet.quillet"):
    """`paths`: {path under winget/: text}; `artifacts`: {file name: bytes} of the release;
    `msi_properties`: the MSI's Property table; `release_url`: where the files are published."""
    problems = []
    names = {"version": f"{identifier}.yaml", "defaultLocale": f"{identifier}.locale.en-US.yaml",
             "installer": f"{identifier}.installer.yaml"}
    folders = {path.rpartition("/")[0] for path in paths}
    texts = {path.rpartition("/")[2]: text for path, text in paths.items()}
    if len(folders) != 1 or sorted(texts) != sorted(names.values()):
        return [f"winget/ holds {sorted(paths)}, not {sorted(names.values())} in one folder"]
    folder = folders.pop()
    parsed = {}
    for kind, name in names.items():
        text = texts[name]
        if "\r" in text or not text.endswith("\n"):
            problems.append(f"{name}: not LF line ends with a final one")
        if not text.startswith(f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}."
                               f"{WINGET_MANIFEST_VERSION}.schema.json\n"):
            problems.append(f"{name}: does not name the {WINGET_MANIFEST_VERSION} {kind} schema")
        try:
            parsed[kind] = parse_yaml(text)
        except YamlError as error:
            return problems + [f"{name}: {error}"]
    for kind, schema in (("version", WINGET_VERSION), ("defaultLocale", WINGET_DEFAULT_LOCALE),
                         ("installer", WINGET_INSTALLER)):
        problems += validate(parsed[kind], schema, names[kind])
    if problems:
        return problems
    for kind in names:
        if (parsed[kind]["PackageIdentifier"], parsed[kind]["ManifestVersion"]) != (identifier, WINGET_MANIFEST_VERSION):
            problems.append(f"{names[kind]}: identifier or manifest version differs")
    if len({parsed[kind]["PackageVersion"] for kind in names}) != 1:
        problems.append("the three manifests name different versions")
    if parsed["version"]["DefaultLocale"] != parsed["defaultLocale"]["PackageLocale"]:
        problems.append("DefaultLocale is not the default-locale manifest's PackageLocale")
    # winget-pkgs: manifests/<publisher's first letter, lower case>/<publisher>/<package>/<version>/
    expected_folder = "/".join(["manifests", identifier[0].lower(), *identifier.split("."),
                                str(parsed["version"]["PackageVersion"])])
    if folder != expected_folder:
        problems.append(f"the manifests are in {folder}/, not in {expected_folder}/ as winget-pkgs keeps them")
    license_url = parsed["defaultLocale"].get("LicenseUrl", "")
    if license_url.rpartition("/")[0] + "/" != release_url or license_url.rpartition("/")[2] not in artifacts:
        problems.append(f"LicenseUrl {license_url} is not a file the release publishes under {release_url}")

    program = artifacts.get("quillet.exe")
    kinds = {}
    for index, installer in enumerate(parsed["installer"]["Installers"]):
        where = f"Installers[{index}]"
        url = installer["InstallerUrl"]
        name = url.rsplit("/", 1)[-1]
        kinds[installer.get("InstallerType")] = installer
        if url != release_url + name:
            problems.append(f"{where}: InstallerUrl {url} is not the release URL {release_url} and a file name")
        if name not in artifacts:
            problems.append(f"{where}: {name} is no artifact of the release")
            continue
        if installer["InstallerSha256"].lower() != sha256(artifacts[name]):
            problems.append(f"{where}: InstallerSha256 {installer['InstallerSha256']} is not the SHA-256 of {name}, "
                            f"{sha256(artifacts[name]).upper()}")
        if installer.get("InstallerType") == "zip":
            problems += _check_zip_installer(where, installer, artifacts[name], program)
        elif installer.get("InstallerType") in ("msi", "wix"):
            if installer.get("ProductCode") != msi_properties.get("ProductCode"):
                problems.append(f"{where}: ProductCode {installer.get('ProductCode')} is not the MSI's "
                                f"{msi_properties.get('ProductCode')}")
            for entry in installer.get("AppsAndFeaturesEntries") or []:
                for field in ("ProductCode", "UpgradeCode"):
                    if field in entry and entry[field] != msi_properties.get(field):
                        problems.append(f"{where}: AppsAndFeaturesEntries {field} {entry[field]} is not the MSI's "
                                        f"{msi_properties.get(field)}")
            if program is not None and installer["Architecture"] != machine_of(program):
                problems.append(f"{where}: Architecture {installer['Architecture']}, but quillet.exe is for "
                                f"{machine_of(program)}")
    if sorted(kinds) not in (["msi", "zip"], ["wix", "zip"]):
        problems.append(f"the installers are {sorted(kinds)}, not an MSI and a ZIP")
    return problems


def _check_zip_installer(where, installer, archive_bytes, program):
    problems = []
    if installer.get("NestedInstallerType") != "portable":
        problems.append(f"{where}: the ZIP's NestedInstallerType is not portable")
    files = installer.get("NestedInstallerFiles") or []
    if [(f.get("RelativeFilePath"), f.get("PortableCommandAlias")) for f in files] != [("quillet.exe", "quillet")]:
        problems.append(f"{where}: NestedInstallerFiles is not quillet.exe with the alias quillet: {files}")
    try:
        with zipfile.ZipFile(io.BytesIO(archive_bytes)) as archive:
            inside = archive.read("quillet.exe")
    except (zipfile.BadZipFile, KeyError) as error:
        return problems + [f"{where}: no quillet.exe in the ZIP ({error})"]
    if installer["Architecture"] != machine_of(inside):
        problems.append(f"{where}: Architecture {installer['Architecture']}, but the ZIP's quillet.exe is for "
                        f"{machine_of(inside)}")
    if program is not None and inside != program:
        problems.append(f"{where}: the ZIP's quillet.exe is not the release's quillet.exe")
    return problems


def check_scoop(data, artifacts, release_url, version):
    """`data`: the bytes of bucket/quillet.json."""
    problems = []
    if data.startswith(b"\xef\xbb\xbf"):
        problems.append("quillet.json starts with a UTF-8 byte order mark")
    if not data.endswith(b"\n"):
        problems.append("quillet.json does not end with a line end")
    if re.search(rb"(?<!\r)\n|\r(?!\n)", data):
        problems.append("quillet.json has line ends other than CRLF")
    text = data.decode("utf-8", errors="replace")
    for number, line in enumerate(text.split("\r\n"), 1):
        if re.search(r"\s+$", line):
            problems.append(f"quillet.json line {number}: trailing blanks")
        if not re.match(r"^[ ]*(\S|$)", line):
            problems.append(f"quillet.json line {number}: leading whitespace other than spaces")
    try:
        manifest = json.loads(text)
    except ValueError as error:
        return problems + [f"quillet.json: not JSON: {error}"]
    problems += validate(manifest, SCOOP, "quillet.json")
    if problems:
        return problems
    # Scoop installs what stands under the machine's architecture; a 32-bit Scoop must find nothing.
    downloads = manifest.get("architecture", {})
    if "url" in manifest or "hash" in manifest or len(downloads) != 1:
        return [f"quillet.json: the ZIP is not given under exactly one architecture: {sorted(downloads)}"]
    architecture, download = next(iter(downloads.items()))
    name = download["url"].rsplit("/", 1)[-1]
    if download["url"] != release_url + name or name not in artifacts:
        return problems + [f"quillet.json: url {download['url']} is not an artifact under {release_url}"]
    if download["hash"].lower() != sha256(artifacts[name]):
        problems.append(f"quillet.json: hash {download['hash']} is not the SHA-256 of {name}, {sha256(artifacts[name])}")
    if manifest["version"] != version:
        problems.append(f"quillet.json: version {manifest['version']}, not {version}")
    try:
        with zipfile.ZipFile(io.BytesIO(artifacts[name])) as archive:
            if manifest["bin"] not in archive.namelist():
                problems.append(f"quillet.json: bin {manifest['bin']} is not in the ZIP")
            else:
                machine = machine_of(archive.read(manifest["bin"]))
                if SCOOP_ARCHITECTURE_OF.get(machine) != architecture:
                    problems.append(f"quillet.json: the ZIP stands under {architecture}, but its "
                                    f"{manifest['bin']} is for {machine}")
    except zipfile.BadZipFile:
        problems.append(f"quillet.json: {name} is not a ZIP")
    autoupdate = manifest.get("autoupdate", {}).get("architecture", {}).get(architecture, {}).get("url", "")
    if autoupdate.replace("$version", version) != download["url"]:
        problems.append(f"quillet.json: autoupdate's {architecture} url, with this version, is not the url")
    return problems


# Scoop's architecture names (its schema), by the machine of the program.
SCOOP_ARCHITECTURE_OF = {"x64": "64bit", "x86": "32bit", "arm64": "arm64"}


# --- Scoop's checkver --------------------------------------------------------------------------------


class CheckverError(Exception):
    pass


def scoop_checkver(checkver, fetch):
    """The version Scoop's checkver.ps1 finds for a manifest's checkver object. `fetch(url)` gives the page
    at an address. As checkver.ps1: github names <repository>/releases/latest and, without a regex of
    its own, '/releases/tag/(?:v|V)?([\\d.]+)'; the page is the url's; a script's output takes the page's
    place; then the regex's first match (with reverse, its last) gives group 1. A script is run by
    run_powershell_pipeline(), which knows the few commands a checkver script of ours uses."""
    url, regex = checkver.get("url"), checkver.get("regex") or checkver.get("re")
    if "github" in checkver:
        url = checkver["github"].rstrip("/") + "/releases/latest"
        regex = regex or r"/releases/tag/(?:v|V)?([\d.]+)"
    page = fetch(url)
    if "script" in checkver:
        page = run_powershell_pipeline(checkver["script"], {"page": page})
    matches = list(re.finditer(dotnet_regex(regex), page))
    if not matches:
        raise CheckverError(f"couldn't match {regex!r} in {url}")
    return (matches[-1] if checkver.get("reverse") else matches[0]).group(1)


def dotnet_regex(pattern):
    """A .NET regular expression as Python's re reads it, for the constructs .NET and re share; $ in .NET
    also matches before a final line feed, as in re."""
    if re.search(r"\(\?<[^=!]|\\[pPk]", pattern):
        raise CheckverError(f"{pattern!r}: a construct this emulation does not translate")
    return pattern


def _version_key(text):
    """System.Version: two to four numbers, compared field by field."""
    if not re.fullmatch(r"\d+(\.\d+){1,3}", text):
        raise CheckverError(f"[version]{text!r}: not a System.Version")
    return tuple(int(part) for part in text.split("."))


def run_powershell_pipeline(lines, variables):
    """Runs a checkver script of the form our manifests write, as PowerShell would: assignments of
    pipelines built from [regex]::Matches($var, '...'), ForEach-Object { [version]$_.Groups[N].Value },
    Sort-Object [-Descending], Select-Object -First/-Last N, and a final (pipeline).ToString(). Anything
    else is refused, so that a script this emulation cannot read fails the test instead of passing it."""
    values = dict(variables)
    result = None
    for line in lines:
        assignment = re.fullmatch(r"\$(\w+) = (.+)", line)
        if assignment:
            values[assignment.group(1)] = _pipeline(assignment.group(2), values)
            continue
        final = re.fullmatch(r"\((.+)\)\.ToString\(\)", line)
        if not final:
            raise CheckverError(f"a script line this emulation does not read: {line!r}")
        items = _pipeline(final.group(1), values)
        if len(items) != 1:
            raise CheckverError(f"You cannot call a method on a null-valued expression ({len(items)} items)")
        item = items[0]
        result = ".".join(str(part) for part in item) if isinstance(item, tuple) else str(item)
    if result is None:
        raise CheckverError("the script writes nothing")
    return result


def _pipeline(text, values):
    items = None
    for stage in (part.strip() for part in text.split(" | ")):
        matches = re.fullmatch(r"\[regex\]::Matches\(\$(\w+), '((?:[^']|'')*)'\)", stage)
        variable = re.fullmatch(r"\$(\w+)", stage)
        each = re.fullmatch(r"ForEach-Object \{ (\[version\])?\$_\.Groups\[(\d+)\]\.Value \}", stage)
        select = re.fullmatch(r"Select-Object -(First|Last) (\d+)", stage)
        if matches:
            items = list(re.finditer(dotnet_regex(matches.group(2).replace("''", "'")), values[matches.group(1)]))
        elif variable:
            items = list(values[variable.group(1)])
        elif each:
            group = int(each.group(2))
            items = [_version_key(m.group(group)) if each.group(1) else m.group(group) for m in items]
        elif stage in ("Sort-Object", "Sort-Object -Descending"):
            items = sorted(items, reverse=stage.endswith("-Descending"))
        elif select:
            count = int(select.group(2))
            items = items[:count] if select.group(1) == "First" else items[-count:] if count else []
        else:
            raise CheckverError(f"a pipeline stage this emulation does not run: {stage!r}")
    return items
