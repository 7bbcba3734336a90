"""The MSI held whole: every row of every table, and its summary, as the table below says.

What quillet's definition (packaging/quillet.wxs) and cmake/build_msi.cmake write,
and what wixl writes around them, read back with msiinfo. A table not named here
must be empty; a cell that differs, or one a row lacks, is named as
"TABLE ROW COLUMN". The rules a cell holds, where Windows Installer sets them,
are said beside it. The computed cells are computed as the build script does:
the codes are name-based UUIDs (RFC 4122 version 5) of the version, the commit
and the files; the file hashes MD5 (the MsiFileHash table).
"""
import hashlib
import os
import re
import struct
import subprocess
import sys
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import pe_image  # noqa: E402
from shipped import assert_fields, commit_time  # noqa: E402

# The namespace of the name-based codes (cmake/build_msi.cmake), and the UpgradeCode, which never changes.
CODE_NAMESPACE = uuid.UUID("4BA6A28B-4484-4972-BDC2-84CA378B8067")
UPGRADE_CODE = "{64D1ED22-7078-4F52-B2FD-AD8A9E6D52BA}"

# The standard actions wixl sequences, as (action, sequence number); ours come after them.
INSTALL_EXECUTE = [("FindRelatedProducts", 25), ("LaunchConditions", 100), ("ValidateProductID", 700),
                   ("CostInitialize", 800), ("FileCost", 900), ("CostFinalize", 1000),
                   ("MigrateFeatureStates", 1200), ("InstallValidate", 1400), ("RemoveExistingProducts", 1401),
                   ("InstallInitialize", 1500), ("ProcessComponents", 1600), ("UnpublishFeatures", 1800),
                   ("RemoveFiles", 3500), ("InstallFiles", 4000), ("RegisterUser", 6000),
                   ("RegisterProduct", 6100), ("PublishFeatures", 6300), ("PublishProduct", 6400),
                   ("InstallFinalize", 6600),
                   # The PATH entry: taken out before the files go (RemoveFiles 3500), written after they
                   # are in place (InstallFiles 4000), inside the install script (1500 to 6600).
                   ("RemoveEnvironmentStrings", 3300), ("WriteEnvironmentStrings", 5200)]
SEQUENCES = {
    "InstallExecuteSequence": INSTALL_EXECUTE,
    "InstallUISequence": INSTALL_EXECUTE[:7] + [("ExecuteAction", 1300)],
    "AdminExecuteSequence": [("CostInitialize", 800), ("FileCost", 900), ("CostFinalize", 1000),
                             ("InstallValidate", 1400), ("InstallInitialize", 1500), ("InstallFiles", 4000),
                             ("InstallFinalize", 6600), ("InstallAdminPackage", 3900)],
    "AdminUISequence": [("CostInitialize", 800), ("FileCost", 900), ("CostFinalize", 1000),
                        ("ExecuteAction", 1300)],
    "AdvtExecuteSequence": [("CostInitialize", 800), ("CostFinalize", 1000), ("InstallValidate", 1400),
                            ("InstallInitialize", 1500), ("PublishFeatures", 6300), ("PublishProduct", 6400),
                            ("InstallFinalize", 6600)],
}


def msi_version(version):
    """Windows Installer compares the first three fields of a ProductVersion."""
    return ".".join((version.split(".") + ["0", "0"])[:3])


def code(name):
    return str(uuid.uuid5(CODE_NAMESPACE, name)).upper()


# The columns of the tables cmake/build_msi.cmake imports, as Windows Installer's schema of each
# table defines them (name and type: s a string, l a localizable one, L or S one that may be empty,
# i an integer, I one that may be empty; the width in characters or bytes).
IMPORTED_COLUMNS = {
    "Environment": "Environment s72, Name l255, Value L255, Component_ s72",
    "Upgrade": "UpgradeCode s38, VersionMin S20, VersionMax S20, Language S255, Attributes i4, Remove S255, "
               "ActionProperty s72",
    "File": "File s72, Component_ s72, FileName l255, FileSize i4, Version S72, Language S20, Attributes I2, "
            "Sequence i4",
    "InstallExecuteSequence": "Action s72, Condition S255, Sequence I2",
}


def expected_tables(product, files, commit):
    """{table: {row key: {column: cell}}} of every table that has rows. `files`: the program first.
    The about and help links of the entry in Installed apps are the homepage; a product that names
    none has neither property (a property cannot be empty)."""
    version = msi_version(product["version"])
    links = [("ARPURLINFOABOUT", product["homepage"]), ("ARPHELPLINK", product["homepage"])] if product["homepage"] else []
    rows = {
        "Property": {name: {"Value": value} for name, value in [
            ("ALLUSERS", "1"), *links, ("Manufacturer", product["publisher"]), ("ProductLanguage", "1033"),
            ("ProductCode", "{" + code(f"product {version} {commit}") + "}"), ("ProductName", product["name"]),
            ("ProductVersion", version), ("UpgradeCode", UPGRADE_CODE),
            ("SecureCustomProperties", "WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED")]},
        # Name: "=" sets the variable on install, "-" removes it on uninstall, "*" makes it the system's;
        # Value: "[~];" before the folder appends it to what the variable already holds.
        "Environment": {"PathEntry": {"Name": "=-*PATH", "Value": "[~];[INSTALLDIR]", "Component_": "Program"}},
        # Keyed by ActionProperty. Attributes 513: migrate feature states (1), VersionMax inclusive (512),
        # so a rebuild of the same version replaces the installed one; 2: only detect, for the downgrade check.
        "Upgrade": {"WIX_UPGRADE_DETECTED": {"UpgradeCode": UPGRADE_CODE, "VersionMin": "", "VersionMax": version,
                                             "Language": "", "Attributes": "513", "Remove": ""},
                    "WIX_DOWNGRADE_DETECTED": {"UpgradeCode": UPGRADE_CODE, "VersionMin": version,
                                               "VersionMax": "", "Language": "", "Attributes": "2", "Remove": ""}},
        "LaunchCondition": {"NOT WIX_DOWNGRADE_DETECTED": {
            "Description": f"A newer version of {product['name']} is already installed."}},
        "Directory": {"TARGETDIR": {"Directory_Parent": "", "DefaultDir": "SourceDir"},
                      "ProgramFiles64Folder": {"Directory_Parent": "TARGETDIR", "DefaultDir": "."},
                      "INSTALLDIR": {"Directory_Parent": "ProgramFiles64Folder", "DefaultDir": "quillet"},
                      "DOCS": {"Directory_Parent": "INSTALLDIR", "DefaultDir": "docs"}},
        # Attributes 256: a 64-bit component. The program and the documents beside it are one, the
        # guides and the manual page in docs another, each kept by its first file.
        "Component": {"Program": {"ComponentId": "{5ED921D8-5A3C-4F8B-938E-7634E35BA160}", "Directory_": "INSTALLDIR",
                                  "Attributes": "256", "Condition": "", "KeyPath": "quillet.exe"},
                      "Guides": {"ComponentId": "{035CFE8F-AD49-43AA-AB51-DCA03C97D114}", "Directory_": "DOCS",
                                 "Attributes": "256", "Condition": "", "KeyPath": "quillet.1.html"}},
        "Feature": {"Complete": {"Feature_Parent": "", "Title": "quillet", "Description": "", "Display": "2",
                                 "Level": "1", "Directory_": "", "Attributes": "0"}},
        "FeatureComponents": {"Complete\tProgram": {}, "Complete\tGuides": {}},
        "Media": {"1": {"LastSequence": str(len(files)), "DiskPrompt": "", "Cabinet": "#quillet.cab",
                        "VolumeLabel": "", "Source": ""}},
        "File": {}, "MsiFileHash": {},
    }
    for number, path in enumerate(files, 1):
        name = os.path.basename(path)
        with open(path, "rb") as file:
            data = file.read()
        # The program carries the version of its resources, in U.S. English (1033); the documents none.
        # Attributes 512: vital.
        versioned = number == 1
        in_docs = os.path.basename(os.path.dirname(path)) == "docs"
        rows["File"][name] = {
            "Component_": "Guides" if in_docs else "Program", "FileName": name, "FileSize": str(len(data)),
            "Version": pe_image.version_info(data)["fixed"]["file version"] if versioned else "",
            "Language": "1033" if versioned else "", "Attributes": "512", "Sequence": str(number)}
        parts = struct.unpack("<4i", hashlib.md5(data).digest())
        rows["MsiFileHash"][name] = {"Options": "0"} | {f"HashPart{k}": str(p) for k, p in enumerate(parts, 1)}
    for table, actions in SEQUENCES.items():
        rows[table] = {action: {"Condition": "", "Sequence": str(number)} for action, number in actions}
    rows["(columns)"] = {table: {"": columns} for table, columns in IMPORTED_COLUMNS.items()}
    return rows


def expected_summary(product, files, commit, source, environment):
    """The summary information stream (msiinfo suminfo), times in UTC."""
    version = msi_version(product["version"])
    contents = "".join(" " + hashlib.sha256(open(path, "rb").read()).hexdigest() for path in files)
    when = commit_time(source, environment)
    saved = f"{when:%a %b} {when.day:2d} {when:%H:%M:%S %Y}"
    wixl = subprocess.run(["wixl", "--version"], capture_output=True, text=True).stdout.strip()
    return {"Title": "Installation Database", "Subject": product["name"], "Author": product["publisher"],
            "Keywords": "Installer",
            "Comments": f"This installer database contains the logic and data required to install {product['name']}.",
            "Template": "x64;1033", "Revision number (UUID)": "{" + code(f"package {version} {commit}{contents}") + "}",
            "Created": saved, "Last saved": saved,
            # Word count 2: compressed, long file names; security 2: read-only recommended.
            "Version": "500 (1f4)", "Source": "2 (2)", "Application": f"msitools {wixl}", "Security": "2 (2)"}


def tables_of(msi, msiinfo):
    """{table: {row key: {column: cell}}} of every table with rows; a row's key is its first column
    (ActionProperty for Upgrade, the two columns for FeatureComponents), the other cells by column."""
    def run(*args):
        return subprocess.run([msiinfo, *args], capture_output=True, text=True, check=True,
                              env=dict(os.environ, TZ="UTC")).stdout

    out = {}
    for table in run("tables", msi).split():
        if table.startswith("_"):
            continue
        lines = run("export", msi, table).replace("\r\n", "\n").split("\n")
        columns = lines[0].split("\t")
        if table in IMPORTED_COLUMNS:
            out.setdefault("(columns)", {})[table] = {"": ", ".join(f"{name} {kind}" for name, kind in
                                                                 zip(columns, lines[1].split("\t")))}
        for line in filter(None, lines[3:]):
            cells = dict(zip(columns, line.split("\t")))
            key_columns = {"Upgrade": ["ActionProperty"], "FeatureComponents": columns}.get(table, columns[:1])
            key = "\t".join(cells.pop(column) for column in key_columns)
            out.setdefault(table, {})[key] = cells
    summary = dict(line.split(": ", 1) for line in run("suminfo", msi).splitlines() if ": " in line)
    return out, summary


def flat(tables):
    return {f"{table} {key.replace(chr(9), ' ')} {column}".rstrip(): cell
            for table, rows in tables.items() for key, cells in rows.items() for column, cell in
            (cells.items() or [("(row)", "")])}


def settings_of(path):
    """The values of the msi target's settings file: default(NAME [[value]]) lines."""
    with open(path, encoding="utf-8") as settings:
        return dict(re.findall(r"^default\((\w+) \[\[(.*)\]\]\)$", settings.read(), flags=re.M))


def assert_msi(test, msi, msiinfo, product, files, source, environment=os.environ):
    """Every table and the summary of `msi`, whose files are `files` (the program first), built from
    `source` in `environment`, each cell a subTest of `test`. A source without git has no commit: the
    codes are made with "unknown"."""
    commit = subprocess.run(["git", "-C", source, "log", "-1", "--format=%H"], capture_output=True,
                            text=True).stdout.strip() or "unknown"
    tables, summary = tables_of(msi, msiinfo)
    assert_fields(test, "the MSI's", flat(expected_tables(product, files, commit)), flat(tables))
    assert_fields(test, "the MSI's summary", expected_summary(product, files, commit, source, environment), summary)
