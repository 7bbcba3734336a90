"""Reads the resources back out of quillet.exe: the manifest and the version information.

Usage: check_resources.py QUILLET_EXE PRODUCT_JSON [NINJA BUILD_DIR MANIFEST]

The file is parsed as Windows reads it (PE headers, the resource tree, the
VS_VERSIONINFO blocks, tools/pe_image.py), so a resource that tools such as
Explorer or PowerShell could not read fails here too. Each resource is held
whole, as a table of what it must say, to the product facts of the build (its
product.json): a field that differs, or one the table lacks, fails and is named.
Given the build's ninja, its folder and the manifest it configures, the build's
graph must rebuild the program when that manifest changes.
"""
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "package"))
import pe_image  # noqa: E402
from shipped import differences, report  # noqa: E402

# Names of the values the fixed part may hold, from the Windows SDK's winver.h, so a message says which.
NAMED = {"file OS": {0x00040004: "VOS_NT_WINDOWS32", 0x00000004: "VOS__WINDOWS32", 0x00040000: "VOS_NT"},
         "file type": {0x1: "VFT_APP", 0x2: "VFT_DLL", 0x3: "VFT_DRV", 0x7: "VFT_STATIC_LIB"}}


def expected_fixed(quad):
    """VS_FIXEDFILEINFO as the VERSIONINFO statement of windows/quillet.rc.in must make it: the
    signature and structure version the format defines, both versions as four fields, the flags mask
    VS_FFI_FILEFLAGSMASK and no flag set (a release build: not debug, patched, prerelease, private or
    special), VOS_NT_WINDOWS32, VFT_APP with subtype VFT2_UNKNOWN, and no date."""
    return {"signature": 0xFEEF04BD, "structure version": 0x00010000, "file version": quad,
            "product version": quad, "file flags mask": 0x3F, "file flags": 0, "file OS": 0x00040004,
            "file type": 0x1, "file subtype": 0, "file date": 0}


def named(fields):
    return {name: f"{value:#x} ({NAMED[name].get(value, 'unnamed')})" if name in NAMED else value
            for name, value in fields.items()}


def expected_strings(product):
    return {"CompanyName": product["publisher"], "FileDescription": product["about"],
            "FileVersion": product["version"], "InternalName": product["name"],
            "LegalCopyright": product["copyright"], "OriginalFilename": "quillet.exe",
            "ProductName": product["name"], "ProductVersion": product["version"]}


# The application manifest, element by element (path of local names: namespace, attributes, text).
# assemblyIdentity names the processor architecture of the program, which is x64 ("amd64" in the
# manifest schema); supportedOS the GUID of Windows 10 and 11; activeCodePage UTF-8 for the narrow calls.
ASSEMBLY, COMPATIBILITY, ASM_V3 = ("urn:schemas-microsoft-com:asm.v1", "urn:schemas-microsoft-com:compatibility.v1",
                                   "urn:schemas-microsoft-com:asm.v3")
WINDOWS_SETTINGS_2019 = "http://schemas.microsoft.com/SMI/2019/WindowsSettings"


def expected_manifest(quad):
    return {
        "declaration": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>',
        "assembly": (ASSEMBLY, {"manifestVersion": "1.0"}, ""),
        "assembly/assemblyIdentity": (ASSEMBLY, {"type": "win32", "name": "quillet", "version": quad,
                                                 "processorArchitecture": "amd64"}, ""),
        "assembly/compatibility": (COMPATIBILITY, {}, ""),
        "assembly/compatibility/application": (COMPATIBILITY, {}, ""),
        "assembly/compatibility/application/supportedOS": (
            COMPATIBILITY, {"Id": "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}, ""),
        "assembly/application": (ASM_V3, {}, ""),
        "assembly/application/windowsSettings": (ASM_V3, {}, ""),
        "assembly/application/windowsSettings/activeCodePage": (WINDOWS_SETTINGS_2019, {}, "UTF-8"),
    }


def manifest_table(manifest):
    """The manifest as expected_manifest lays it out; an element whose path repeats is numbered."""
    table = {"declaration": manifest.split(b"?>", 1)[0].decode("utf-8", "replace").strip() + "?>"}

    def walk(element, parent):
        namespace, _, name = element.tag[1:].partition("}") if element.tag.startswith("{") else ("", "", element.tag)
        path = f"{parent}/{name}" if parent else name
        while path in table:
            path += "+"
        table[path] = (namespace, dict(element.attrib), (element.text or "").strip())
        for child in element:
            walk(child, path)

    walk(ElementTree.fromstring(manifest), "")
    return table


def flat(manifest):
    """One field per element's namespace, per attribute and per text, so a message names the attribute."""
    out = {}
    for path, value in manifest.items():
        if path == "declaration":
            out[path] = value
            continue
        namespace, attributes, text = value
        out[f"{path} namespace"] = namespace
        out.update({f"{path} @{name}": attribute for name, attribute in attributes.items()})
        if text:
            out[f"{path} text"] = text
    return out


def rebuilt_with_manifest(ninja, build, program, manifest):
    """[] when the build's graph has the configured manifest among the program's inputs, else what is wrong.
    windres embeds the file the resource script names without reporting it as a dependency, so only
    the build's own rule makes an edited manifest rebuild the program."""
    listed = subprocess.run([ninja, "-t", "inputs", os.path.relpath(program, build)], cwd=build,
                            capture_output=True, text=True)
    if listed.returncode != 0:
        return [f"ninja -t inputs: {listed.stdout.strip()} {listed.stderr.strip()}"]
    inputs = {os.path.normpath(os.path.join(build, line)) for line in listed.stdout.splitlines() if line}
    return [] if os.path.normpath(manifest) in inputs else [f"{manifest} is not an input of {program}"]


def main():
    program, product_file = sys.argv[1], sys.argv[2]
    with open(product_file, encoding="utf-8") as facts:
        product = json.load(facts)
    quad = ".".join((product["version"].split(".") + ["0", "0", "0"])[:4])
    with open(program, "rb") as file:
        image = file.read()
    found = pe_image.resources(image)
    failures = []

    def check(wrong, what):
        print(("ok    " if not wrong else "FAIL  ") + what + report(wrong))
        if wrong:
            failures.append(what)

    manifest = found.get((pe_image.RT_MANIFEST, 1))
    check([] if manifest is not None else ["no manifest"], "a manifest with the id a process reads at start")
    if manifest is not None:
        check(differences("the manifest's", flat(expected_manifest(quad)), flat(manifest_table(manifest))),
              "the application manifest, every element and attribute as its table says")
    if len(sys.argv) == 6:
        ninja, build, configured = sys.argv[3:6]
        check(rebuilt_with_manifest(ninja, build, program, configured), "a changed manifest rebuilds the program")

    info = pe_image.version_info(image)
    check([] if info is not None else ["no version resource"], "version information")
    if info is not None:
        check([] if info["key"] == "VS_VERSION_INFO" else [f"the block is {info['key']}"],
              "the block is VS_VERSION_INFO")
        check(differences("the version resource's", named(expected_fixed(quad)), named(info["fixed"])),
              "the fixed part (VS_FIXEDFILEINFO), every field as its table says")
        # VarFileInfo's Translation names the language and code page of the strings: a StringTable's key is
        # those two as eight hex digits, and Explorer and PowerShell look the strings up under that key only.
        check(differences("the version resource's", {"Translation": [(0x0409, 1200)]},
                          {"Translation": info["translations"]}),
              "the Translation is U.S. English (0x0409) in Unicode (code page 1200)")
        key = "".join(f"{language:04X}{code_page:04X}" for language, code_page in info["translations"][:1])
        strings = {f"{table} {name}": text for table, values in info["string_tables"].items()
                   for name, text in values.items()}
        check(differences("the version resource's string", {f"{key} {name}": text
                                                            for name, text in expected_strings(product).items()},
                          strings),
              f"one string table, under the key {key} the Translation names, every string as its table says")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
