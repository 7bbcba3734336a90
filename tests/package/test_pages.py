"""The pages the Windows packages carry, as a browser shows them.

The ZIP that cpack (QUILLET_CPACK) makes of the build (QUILLET_BUILD_DIR) is
unpacked, and each page is read back from the DOM that headless Chromium
builds of it (--dump-dom), one case per page: its title; the stylesheet
every page shares; its headings, those
of its source in order; every link and stylesheet leading inside the package,
to a file it holds and, after a #, to an id of that file's DOM; and no
Markdown left over as text. The pages are the ZIP's whole set of them.
"""
import html.parser
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest
import urllib.parse
import zipfile

from harness import bounded, needs

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHROMIUM = shutil.which("chromium")
STYLESHEET = "docs/quillet.css"
ADDRESS = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")

# Each page the packages carry: (its source, the title its tab shows).
PAGES = {
    "README.html": ("packaging/README.md", "quillet"),
    "CHANGELOG.html": ("CHANGELOG.md", "Changelog"),
    "docs/windows.html": ("docs/windows.md", "quillet on Windows"),
    "docs/receivers.html": ("docs/receivers.md", "Pointing quillet at a log receiver"),
    "docs/quillet.1.html": ("docs/quillet.1", "QUILLET(1)"),
}

# Markdown that a renderer left as it was: a table's rule, a link, a heading's
# marks at the start of a line, inline code, strong text.
LEFT_OVER = re.compile(r"\|\s*:?-{3,}|\]\(|^\s*#{1,6}\s|`[^`\n]+`|\*\*[^*\n]+\*\*", re.MULTILINE)


class Dom(html.parser.HTMLParser):
    """What the checks read of a DOM: its title, headings (level, text), ids, links (an a's href or a
    stylesheet's), stylesheets, and its text outside code."""

    HEADINGS = ("h1", "h2", "h3", "h4", "h5", "h6")
    CODE = ("code", "pre", "script", "style")

    def __init__(self, text):
        super().__init__()
        self.title, self.headings, self.ids, self.links, self.stylesheets, self.prose = "", [], set(), [], [], []
        self.open = []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        self.open.append(tag)
        if "id" in attributes:
            self.ids.add(attributes["id"])
        if tag == "a" and "href" in attributes:
            self.links.append(attributes["href"])
        if tag == "link" and attributes.get("rel") == "stylesheet":
            self.links.append(attributes["href"])
            self.stylesheets.append(attributes["href"])
        if tag in self.HEADINGS:
            self.headings.append([int(tag[1]), ""])
        if tag in ("link", "meta", "br", "img", "hr", "input"):
            self.open.pop()

    def handle_endtag(self, tag):
        if tag in self.open:
            del self.open[len(self.open) - 1 - self.open[::-1].index(tag):]

    def handle_data(self, data):
        if "title" in self.open:
            self.title += data
        if any(tag in self.HEADINGS for tag in self.open):
            self.headings[-1][1] += data
        if not any(tag in self.CODE for tag in self.open):
            self.prose.append(data)


def source_headings(path):
    """(level, text) of each heading of a source: a Markdown document's outside its code fences, as
    its text reads once rendered; the manual page's .SH and .SS."""
    with open(os.path.join(SOURCE, path), encoding="utf-8") as source:
        lines = source.read().splitlines()
    if path.endswith(".1"):
        return [(1 if line.startswith(".SH") else 2, line[4:].strip().strip('"'))
                for line in lines if line.startswith((".SH ", ".SS "))]
    headings, fenced = [], False
    for line in lines:
        if line.lstrip().startswith("```"):
            fenced = not fenced
        elif not fenced and (found := re.match(r"^(#{1,6}) +(.*?) *$", line)):
            headings.append((len(found.group(1)), found.group(2).replace("`", "")))
    return headings


def words(text):
    return " ".join(text.split())


@needs(CHROMIUM, "needs chromium (Debian package chromium, installed with --no-install-recommends)")
class PackagedPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        packages = os.path.join(cls.work, "packages")
        made = subprocess.run([os.environ["QUILLET_CPACK"], "-G", "ZIP", "-B", packages, "--config",
                               os.path.join(os.environ["QUILLET_BUILD_DIR"], "CPackConfig.cmake")],
                              capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if made.returncode != 0:
            shutil.rmtree(cls.work)
            raise AssertionError("cpack builds the ZIP:\n" + made.stdout + made.stderr)
        cls.root = os.path.join(cls.work, "unzipped")
        (archive,) = pathlib.Path(packages).glob("*.zip")
        with zipfile.ZipFile(archive) as unzipped:
            unzipped.extractall(cls.root)
        cls.doms = {}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def dom(self, page):
        """The DOM Chromium builds of the unpacked page, read once."""
        if page not in self.doms:
            profile = os.path.join(self.work, "profile-" + page.replace("/", "-"))
            os.makedirs(profile)
            command = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                       "--disable-background-networking", "--disable-component-update", "--disable-sync",
                       f"--user-data-dir={profile}"] + (["--no-sandbox"] if os.geteuid() == 0 else [])
            shown = bounded(command + ["--dump-dom", pathlib.Path(self.root, page).as_uri()], capture_output=True,
                            stdin=subprocess.DEVNULL, env=dict(os.environ, HOME=profile))
            self.assertEqual(shown.returncode, 0, shown.stderr.decode(errors="replace"))
            self.doms[page] = Dom(shown.stdout.decode("utf-8"))
        return self.doms[page]

    def check_page(self, page):
        source, title = PAGES[page]
        dom = self.dom(page)
        self.assertEqual(words(dom.title), title, "the title")
        styles = [os.path.normpath(os.path.join(os.path.dirname(page), style)) for style in dom.stylesheets]
        self.assertEqual(styles, [STYLESHEET], "the stylesheet every page shares")
        self.assertEqual([(level, words(text)) for level, text in dom.headings], source_headings(source),
                         "the headings, those of " + source)
        for link in dom.links:
            with self.subTest(link=link):
                self.check_link(page, link)
        left = sorted({found.group(0) for text in dom.prose for found in LEFT_OVER.finditer(text)})
        self.assertEqual(left, [], "Markdown left as text")

    def check_link(self, page, link):
        """A link with no scheme leads to a file of the package, and its fragment to an id of that file."""
        if ADDRESS.match(link):
            return
        path, _, fragment = link.partition("#")
        target = os.path.normpath(os.path.join(os.path.dirname(page), urllib.parse.unquote(path))) if path else page
        self.assertFalse(target.startswith(".."), f"{link} leads outside the package")
        self.assertTrue(os.path.isfile(os.path.join(self.root, target)), f"{link}: no {target} in the package")
        if fragment:
            self.assertTrue(target.endswith(".html"), f"{link}: a fragment of a file that is not a page")
            self.assertIn(urllib.parse.unquote(fragment), self.dom(target).ids, f"{link}: no such id in {target}")

    def test_the_pages_are_the_packages_pages(self):
        found = sorted(str(path.relative_to(self.root)) for path in pathlib.Path(self.root).rglob("*.html"))
        self.assertEqual(found, sorted(PAGES))

    def test_readme(self):
        self.check_page("README.html")

    def test_changelog(self):
        self.check_page("CHANGELOG.html")

    def test_windows_guide(self):
        self.check_page("docs/windows.html")

    def test_receivers_guide(self):
        self.check_page("docs/receivers.html")

    def test_manual_page(self):
        self.check_page("docs/quillet.1.html")
