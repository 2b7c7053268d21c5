#!/usr/bin/python3
"""Makes the user guide as local HTML pages from README.md and docs/.

    user_guide_html.py SOURCE_DIR OUT_DIR

README.md becomes index.html, NEWS.md news.html, docs/NAME.md NAME.html.
The pictures in docs/ are copied beside them, and docs/images/ as images/. Links between the pages lead to
the HTML pages; a link to a file of the source tree that is no page of the
guide keeps its text and loses its target. Headings get the ids the pages'
links use (as GitHub makes them), so every link within the guide resolves.
Runs with Debian's python3-markdown.
"""
import html
import os
import re
import shutil
import sys

import markdown
from markdown.extensions.toc import TocExtension

STYLE = """
body { font-family: sans-serif; max-width: 50em; margin: 1em auto; padding: 0 1em; line-height: 1.45; }
code, pre { font-family: monospace; background: #f3f3f3; }
pre { padding: 0.5em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; vertical-align: top; }
nav { border-bottom: 1px solid #bbb; padding-bottom: 0.5em; }
"""


def github_slug(text, separator="-"):
    """A heading's id as GitHub makes it: lower case, spaces as dashes, marks left out."""
    text = re.sub(r"<[^>]*>", "", text)
    text = html.unescape(text).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", separator)


def page_name(markdown_name):
    named = {"README.md": "index.html", "NEWS.md": "news.html"}
    return named.get(markdown_name, markdown_name[:-3] + ".html")


def pages(source):
    found = {"README.md": os.path.join(source, "README.md"), "NEWS.md": os.path.join(source, "NEWS.md")}
    docs = os.path.join(source, "docs")
    for name in sorted(os.listdir(docs)):
        if name.endswith(".md"):
            found[name] = os.path.join(docs, name)
    return found


def relink(text, here, guide, source):
    """The page's Markdown links turned to the guide's pages."""

    def replace(match):
        bang, label, target = match.group(1), match.group(2), match.group(3)
        if re.match(r"^[a-z]+:", target) or target.startswith("#"):
            return match.group(0)
        path, _, anchor = target.partition("#")
        resolved = os.path.normpath(os.path.join(os.path.dirname(here), path))
        name = os.path.basename(resolved)
        if name in guide and os.path.normpath(guide[name]) == resolved:
            return f"{bang}[{label}]({page_name(name)}{'#' + anchor if anchor else ''})"
        docs = os.path.normpath(os.path.join(source, "docs"))
        if os.path.dirname(resolved) == docs and not name.endswith(".md"):
            return f"{bang}[{label}]({name})"
        if os.path.dirname(resolved) == os.path.join(docs, "images"):
            return f"{bang}[{label}](images/{name})"
        return label

    return re.sub(r"(!?)\[([^\]]*)\]\(([^)\s]+)\)", replace, text)


def navigation(guide):
    links = ['<a href="index.html">Velmarin Update</a>']
    for name in guide:
        if name != "README.md":
            links.append(f'<a href="{page_name(name)}">{html.escape(name[:-3])}</a>')
    return "<nav>" + " · ".join(links) + "</nav>"


def main(source, out):
    guide = pages(source)
    os.makedirs(out, exist_ok=True)
    nav = navigation(guide)
    for name, path in guide.items():
        with open(path, encoding="utf-8") as file:
            text = relink(file.read(), path, guide, os.path.normpath(source))
        converter = markdown.Markdown(
            extensions=["tables", "fenced_code", TocExtension(slugify=github_slug, toc_depth="1-6")]
        )
        body = converter.convert(text)
        title = re.search(r"^# (.+)$", text, re.M)
        title = html.escape(title.group(1).replace("`", "")) if title else "Velmarin Update"
        with open(os.path.join(out, page_name(name)), "w", encoding="utf-8") as file:
            file.write(
                "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                f"<title>{title}</title>\n<style>{STYLE}</style>\n</head>\n<body>\n{nav}\n{body}\n</body>\n</html>\n"
            )
    docs = os.path.join(source, "docs")
    for name in sorted(os.listdir(docs)):
        if name.endswith(".png"):
            shutil.copyfile(os.path.join(docs, name), os.path.join(out, name))
    images = os.path.join(docs, "images")
    if os.path.isdir(images):
        shutil.copytree(images, os.path.join(out, "images"), dirs_exist_ok=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
