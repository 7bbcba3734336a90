"""Checks the winget and Scoop manifests of a release against the published
schemas and against the artifacts they describe.

The schema rules are written out here from the published schemas (winget-cli
schemas/JSON/manifests/v1.28.0, the version, defaultLocale and installer
manifests; Scoop's schema.json), for the fields the release writes: required
fields, types, patterns, lengths and enumerations. Nothing is fetched: the
tests run without a network. The file rules are those Scoop's bucket tests
apply (test/Import-File-Tests.ps1): no UTF-8 byte order mark, CRLF line ends, a
final line end, no trailing blanks, indentation by spaces only.

The manifests are read with a reader of the plain YAML subset they are written
in, which resolves unquoted scalars as YAML does (1.0 is a number, yes a
boolean), so a value that a YAML reader would not take as a string fails its
"string" type. Every function returns a list of the problems found; empty means
the manifests are right.
"""
import hashlib
import io
import json
import re
import struct
import zipfile

WINGET_MANIFEST_VERSION = "1.28.0"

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


def _s(pattern=None, min_length=None, max_length=None, enum=None, const=None):
    return {"type": "string", "pattern": pattern, "minLength": min_length, "maxLength": max_length,
            "enum": enum, "const": const}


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
                       LicenseUrl=_s(_URL, max_length=2048), ShortDescription=_s(min_length=3, max_length=256),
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
                       ManifestType=_s(const="installer"))}

_SCOOP_HASH = r"^([a-fA-F0-9]{64}|(sha1|sha256|sha512|md5):([a-fA-F0-9]{32}|[a-fA-F0-9]{40}|[a-fA-F0-9]{64}|[a-fA-F0-9]{128}))$"
_URI = r"^[A-Za-z][A-Za-z0-9+.-]*:\S+$"
SCOOP = {
    "type": "object", "additionalProperties": False, "required": ["version", "homepage", "license"],
    "properties": {
        "version": _s(r"^[\w\.\-+_]+$"), "description": _s(), "homepage": _s(_URI),
        "license": _s(), "url": dict(_s(_URI), notPattern=r"\$"), "hash": _s(_SCOOP_HASH),
        "bin": _s(),
        "checkver": {"type": "object", "additionalProperties": False, "properties": {
            "github": _s(_URI), "url": _s(_URI), "regex": dict(_s(), regex=True), "reverse": {"type": "boolean"}}},
        "autoupdate": {"type": "object", "additionalProperties": False, "properties": {"url": _s(_URI)}},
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

MACHINES = {0x8664: "x64", 0x014C: "x86", 0xAA64: "arm64", 0x01C4: "arm"}


def machine_of(image):
    """The architecture in a PE image's COFF header, or a text saying why there is none."""
    if image[:2] != b"MZ" or len(image) < 0x40:
        return "not a PE image"
    offset = struct.unpack_from("<I", image, 0x3C)[0]
    if image[offset:offset + 4] != b"PE\0\0":
        return "not a PE image"
    machine = struct.unpack_from("<H", image, offset + 4)[0]
    return MACHINES.get(machine, f"machine 0x{machine:04X}")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def check_winget(texts, artifacts, msi_properties, release_url, identifier="quillet.quillet"):
    """`texts`: {file name: text} of winget/; `artifacts`: {file name: bytes} of the release;
    `msi_properties`: the MSI's Property table; `release_url`: where the files are published."""
    problems = []
    names = {"version": f"{identifier}.yaml", "defaultLocale": f"{identifier}.locale.en-US.yaml",
             "installer": f"{identifier}.installer.yaml"}
    if sorted(texts) != sorted(names.values()):
        return [f"winget/ holds {sorted(texts)}, not {sorted(names.values())}"]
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
    """`data`: the bytes of scoop/quillet.json."""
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
    name = manifest["url"].rsplit("/", 1)[-1]
    if manifest["url"] != release_url + name or name not in artifacts:
        return problems + [f"quillet.json: url {manifest['url']} is not an artifact under {release_url}"]
    if manifest["hash"].lower() != sha256(artifacts[name]):
        problems.append(f"quillet.json: hash {manifest['hash']} is not the SHA-256 of {name}, {sha256(artifacts[name])}")
    if manifest["version"] != version:
        problems.append(f"quillet.json: version {manifest['version']}, not {version}")
    try:
        with zipfile.ZipFile(io.BytesIO(artifacts[name])) as archive:
            if manifest["bin"] not in archive.namelist():
                problems.append(f"quillet.json: bin {manifest['bin']} is not in the ZIP")
    except zipfile.BadZipFile:
        problems.append(f"quillet.json: {name} is not a ZIP")
    if manifest.get("autoupdate", {}).get("url", "").replace("$version", version) != manifest["url"]:
        problems.append("quillet.json: autoupdate's url, with this version, is not the url")
    return problems
