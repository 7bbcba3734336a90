"""The links of the documents a package carries, each of which must lead inside the package: to a
file it holds and, after a #, to a heading of a Markdown file (as GitHub names it) or an id of an
HTML file. Addresses with a scheme (https:, mailto:) lead outside and are not followed."""
import html
import os
import re

MARKDOWN_LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HTML_LINK = re.compile(r'\bhref="([^"]*)"')
HTML_ID = re.compile(r'\bid="([^"]*)"')
HEADING = re.compile(r"^#{1,6} +(.*?) *#* *$", re.MULTILINE)
ADDRESS = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def heading_anchor(heading):
    """The anchor GitHub gives a Markdown heading: lower case, without punctuation, blanks as hyphens."""
    text = re.sub(r"[`*_]", "", heading).strip().lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def anchors(path):
    text = read(path)
    if path.endswith(".md"):
        return {heading_anchor(heading) for heading in HEADING.findall(text)}
    return {html.unescape(name) for name in HTML_ID.findall(text)}


def links(path):
    text = read(path)
    if path.endswith(".md"):
        return MARKDOWN_LINK.findall(text)
    return [html.unescape(target) for target in HTML_LINK.findall(text)]


def documents(root):
    """The Markdown and HTML files under root, by their paths from it."""
    return sorted(os.path.relpath(os.path.join(folder, name), root) for folder, _, names in os.walk(root)
                  for name in names if name.endswith((".md", ".html")))


def broken_links(root):
    """Every link of a document under root that leads nowhere inside it, as "document: target"."""
    broken = []
    for document in documents(root):
        source = os.path.join(root, document)
        for target in links(source):
            if ADDRESS.match(target):
                continue
            path, _, fragment = target.partition("#")
            file = os.path.normpath(os.path.join(os.path.dirname(source), path)) if path else source
            inside = os.path.commonpath([os.path.abspath(root), os.path.abspath(file)]) == os.path.abspath(root)
            if not inside or not os.path.isfile(file) or (fragment and fragment not in anchors(file)):
                broken.append(f"{document}: {target}")
    return broken
