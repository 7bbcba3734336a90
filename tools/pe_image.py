"""Reads a Windows program (PE image) as Windows does: its machine, its resources and its version information.

The one reader of PE headers in the tree: tools/release_manifests.py takes the
architecture of the manifests from it, and the tests read the program's
resources and versions through it. Python's standard library only.
"""
import struct

RT_VERSION = 16
RT_MANIFEST = 24

# IMAGE_FILE_HEADER.Machine values, by the names winget gives the architectures.
MACHINES = {0x8664: "x64", 0x014C: "x86", 0xAA64: "arm64", 0x01C4: "arm"}


class PeError(ValueError):
    """Bytes that are not a PE image, or one this reader cannot follow: the message says why."""


def _pe_offset(image):
    if len(image) < 0x40 or image[:2] != b"MZ":
        raise PeError("not a PE image: no MZ header")
    offset = struct.unpack_from("<I", image, 0x3C)[0]
    if offset + 24 > len(image) or image[offset:offset + 4] != b"PE\0\0":
        raise PeError("not a PE image: no PE signature where the MZ header points")
    return offset


def link_time(image):
    """The COFF header's TimeDateStamp: the link time in seconds since 1970, or 0 when the linker left it out."""
    return struct.unpack_from("<I", image, _pe_offset(image) + 8)[0]


def machine(image):
    """The architecture named in the COFF header's Machine field: x64, x86, arm64 or arm."""
    value = struct.unpack_from("<H", image, _pe_offset(image) + 4)[0]
    if value not in MACHINES:
        raise PeError(f"PE image for machine 0x{value:04X}, which winget has no architecture for")
    return MACHINES[value]


def resources(image):
    """Every resource as {(type id, name id): bytes} (the first language of each)."""
    pe = _pe_offset(image)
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
        raise PeError(f"RVA {rva:#x} is in no section")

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
    """One block of VS_VERSIONINFO: (key, value bytes, text value, children, length)."""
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


# VS_FIXEDFILEINFO, the fixed part of the version resource: its thirteen DWORDs in order.
FIXED_FIELDS = ("signature", "structure version", "file version MS", "file version LS", "product version MS",
                "product version LS", "file flags mask", "file flags", "file OS", "file type", "file subtype",
                "file date MS", "file date LS")


def version_info(image):
    """The version resource, or None without one: {"key", "fixed", "translations", "string_tables"}.
    "fixed" holds the fields of VS_FIXEDFILEINFO by name, the versions and the date joined (the versions
    as "a.b.c.d"); "translations" the (language, code page) pairs of VarFileInfo's Translation;
    "string_tables" each StringFileInfo table's strings under its key."""
    info = resources(image).get((RT_VERSION, 1))
    if info is None:
        return None
    key, value, _, children, _ = version_node(info)
    words = dict(zip(FIXED_FIELDS, struct.unpack_from("<13I", value)))

    def dotted(most, least):
        return f"{most >> 16}.{most & 0xFFFF}.{least >> 16}.{least & 0xFFFF}"

    fixed = {name: number for name, number in words.items() if not name.endswith((" MS", " LS"))}
    for name in ("file version", "product version"):
        fixed[name] = dotted(words[name + " MS"], words[name + " LS"])
    fixed["file date"] = words["file date MS"] << 32 | words["file date LS"]
    string_tables, translations = {}, []
    for child_key, _, _, tables in children:
        for table_key, table_value, _, values in tables:
            if child_key == "StringFileInfo":
                string_tables[table_key] = {name: text for name, _, text, _ in values}
            elif child_key == "VarFileInfo" and table_key == "Translation":
                translations += list(struct.iter_unpack("<HH", table_value))
    return {"key": key, "fixed": fixed, "translations": translations, "string_tables": string_tables}
