"""Reads the resources back out of quillet.exe: the manifest and the version information.

Usage: QUILLET_VERSION=VERSION check_resources.py QUILLET_EXE

The file is parsed as Windows reads it (PE headers, the resource tree, the
VS_VERSIONINFO blocks), so a resource that tools such as Explorer or
PowerShell could not read fails here too.
"""
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_VERSION = 16
RT_MANIFEST = 24
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def resources(image):
    """Every resource of a PE image as {(type id, name id): bytes} (first language of each)."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva, _ = struct.unpack_from("<II", image, directories + 2 * 8)
    if resource_rva == 0:
        return {}
    table = optional + optional_size
    spans = []
    for index in range(sections):
        virtual_size, address, raw_size, raw_offset = struct.unpack_from("<IIII", image, table + 40 * index + 8)
        spans.append((address, max(virtual_size, raw_size), raw_offset))

    def offset_of(rva):
        for address, size, raw_offset in spans:
            if address <= rva < address + size:
                return raw_offset + rva - address
        raise ValueError(f"RVA {rva:#x} is in no section")

    base = offset_of(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image, base + directory + 12)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * index)
            yield name, target

    found = {}
    for type_id, type_dir in entries(0):
        for name_id, name_dir in entries(type_dir & 0x7FFFFFFF):
            _, leaf = next(entries(name_dir & 0x7FFFFFFF))
            data_rva, size = struct.unpack_from("<II", image, base + leaf)
            start = offset_of(data_rva)
            found[(type_id, name_id)] = image[start:start + size]
    return found


def version_node(data, offset=0):
    """One block of VS_VERSIONINFO: (key, value bytes, text value, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = data.index(b"\0\0", offset + 6)
    while (key_end - offset - 6) % 2:
        key_end = data.index(b"\0\0", key_end + 1)
    key = data[offset + 6:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[position:position + value_size]
    text = value.decode("utf-16-le").rstrip("\0") if kind == 1 else None
    position = (position + value_size + 3) & ~3
    children = []
    while position < end:
        child = version_node(data, position)
        children.append(child[:4])
        position = (position + child[4] + 3) & ~3
    return key, value, text, children, length


def main():
    program, version = sys.argv[1], os.environ["QUILLET_VERSION"]
    with open(program, "rb") as file:
        found = resources(file.read())
    failures = []

    def check(condition, what):
        print(("ok    " if condition else "FAIL  ") + what)
        if not condition:
            failures.append(what)

    manifest = found.get((RT_MANIFEST, 1))
    check(manifest is not None, "a manifest with the id a process reads at start")
    if manifest is not None:
        root = ElementTree.fromstring(manifest)
        supported = [element.get("Id") for element in root.iter() if element.tag.endswith("}supportedOS")]
        check(supported == [WINDOWS_10_AND_11], f"supportedOS names Windows 10 and 11: {supported}")
        code_pages = [element.text for element in root.iter() if element.tag.endswith("}activeCodePage")]
        check(code_pages == ["UTF-8"], f"activeCodePage is UTF-8: {code_pages}")

    info = found.get((RT_VERSION, 1))
    check(info is not None, "version information")
    if info is not None:
        key, fixed, _, children, _ = version_node(info)
        check(key == "VS_VERSION_INFO", f"the block is VS_VERSION_INFO: {key}")
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
        parts = [int(part) for part in version.split(".")] + [0, 0, 0]
        wanted = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
        check(signature == 0xFEEF04BD, "the fixed part carries its signature")
        check((file_ms, file_ls) == wanted and (product_ms, product_ls) == wanted,
              f"the fixed file and product versions are {version}")
        strings = {}
        for child_key, _, _, tables in children:
            if child_key == "StringFileInfo":
                for _, _, _, values in tables:
                    strings.update({name: text for name, _, text, _ in values})
        print("strings:", strings)
        expected = {"FileVersion": version, "ProductVersion": version, "ProductName": "quillet",
                    "OriginalFilename": "quillet.exe"}
        for name, value in expected.items():
            check(strings.get(name) == value, f"{name} is {value}")
        check(bool(strings.get("FileDescription")), "a file description")
        check(strings.get("LegalCopyright", "").startswith("Copyright"), "a copyright notice")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
