"""Reads the resources back out of quillet.exe: the manifest and the version information.

Usage: check_resources.py QUILLET_EXE PRODUCT_JSON

The file is parsed as Windows reads it (PE headers, the resource tree, the
VS_VERSIONINFO blocks, tools/pe_image.py), so a resource that tools such as
Explorer or PowerShell could not read fails here too. The version and the
strings are held to the product facts of the build (its product.json).
"""
import json
import os
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pe_image  # noqa: E402

WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def main():
    program, product_file = sys.argv[1], sys.argv[2]
    with open(product_file, encoding="utf-8") as facts:
        product = json.load(facts)
    version = product["version"]
    with open(program, "rb") as file:
        image = file.read()
    found = pe_image.resources(image)
    failures = []

    def check(condition, what):
        print(("ok    " if condition else "FAIL  ") + what)
        if not condition:
            failures.append(what)

    manifest = found.get((pe_image.RT_MANIFEST, 1))
    check(manifest is not None, "a manifest with the id a process reads at start")
    if manifest is not None:
        root = ElementTree.fromstring(manifest)
        supported = [element.get("Id") for element in root.iter() if element.tag.endswith("}supportedOS")]
        check(supported == [WINDOWS_10_AND_11], f"supportedOS names Windows 10 and 11: {supported}")
        code_pages = [element.text for element in root.iter() if element.tag.endswith("}activeCodePage")]
        check(code_pages == ["UTF-8"], f"activeCodePage is UTF-8: {code_pages}")

    info = pe_image.version_info(image)
    check(info is not None, "version information")
    if info is not None:
        check(info["key"] == "VS_VERSION_INFO", f"the block is VS_VERSION_INFO: {info['key']}")
        check(info["signature"] == 0xFEEF04BD, "the fixed part carries its signature")
        wanted = ".".join((version.split(".") + ["0", "0", "0"])[:4])
        check(info["file_version"] == wanted and info["product_version"] == wanted,
              f"the fixed file and product versions are {wanted}: {info['file_version']}, {info['product_version']}")
        strings = info["strings"]
        print("strings:", strings)
        expected = {"FileVersion": version, "ProductVersion": version, "ProductName": product["name"],
                    "OriginalFilename": "quillet.exe", "CompanyName": product["publisher"],
                    "FileDescription": product["about"], "LegalCopyright": product["copyright"]}
        for name, value in expected.items():
            check(strings.get(name) == value, f"{name} is {value}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
