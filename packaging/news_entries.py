#!/usr/bin/env python3
"""Makes the Debian changelog and the AppStream releases from NEWS.md.

    news_entries.py changelog NEWS.md OUT
    news_entries.py metainfo NEWS.md TEMPLATE OUT

NEWS.md holds one entry per version, newest first: a heading
"## VERSION (YYYY-MM-DD)" and a list of changes ("- ..."), a change going on
over the lines after it. The Debian version leaves out the leading zeros of
each number (1.10.07.48 is 1.10.7.48). The template's line "@RELEASES@" is
replaced by the <release> elements.
"""
import datetime
import html
import re
import sys
import textwrap

MAINTAINER = "Velmarin Messtechnik <support@velmarin.example>"
HEADING = re.compile(r"^## (\d+(?:\.\d+)+) \((\d{4})-(\d{2})-(\d{2})\)\s*$")


def entries(path):
    """The versions, newest first: (version, date, [changes])."""
    found = []
    with open(path, encoding="utf-8") as news:
        for line in news:
            line = line.rstrip("\n")
            heading = HEADING.match(line)
            if heading:
                date = datetime.date(int(heading.group(2)), int(heading.group(3)), int(heading.group(4)))
                found.append((heading.group(1), date, []))
            elif line.startswith("## "):
                sys.exit(f"{path}: a version heading must read '## VERSION (YYYY-MM-DD)': {line}")
            elif found and line.startswith("- "):
                found[-1][2].append(line[2:].strip())
            elif found and line.startswith("  ") and found[-1][2]:
                found[-1][2][-1] += " " + line.strip()
    if not found:
        sys.exit(f"{path}: no version in it")
    for version, _, changes in found:
        if not changes:
            sys.exit(f"{path}: version {version} lists no change")
    return found


def debian_version(version):
    return ".".join(str(int(number)) for number in version.split("."))


def plain(text):
    """A change as plain text: the code marks and link targets left out."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    return text.replace("`", "")


def changelog(news, out):
    lines = []
    for version, date, changes in entries(news):
        lines.append(f"velmarin-update ({debian_version(version)}) stable; urgency=medium")
        lines.append("")
        for change in changes:
            wrapped = textwrap.wrap(plain(change), width=76, break_on_hyphens=False)
            lines.append("  * " + wrapped[0])
            lines.extend("    " + more for more in wrapped[1:])
        lines.append("")
        stamp = datetime.datetime(date.year, date.month, date.day, 12, 0, 0)
        lines.append(f" -- {MAINTAINER}  {stamp.strftime('%a, %d %b %Y %H:%M:%S')} +0000")
        lines.append("")
    with open(out, "w", encoding="utf-8") as file:
        file.write("\n".join(lines[:-1]) + "\n")


def inline(text):
    """A change as the text of an AppStream <li>: code marks become <code>."""
    parts = re.split(r"`([^`]*)`", re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text))
    out = []
    for index, part in enumerate(parts):
        out.append(f"<code>{html.escape(part, quote=False)}</code>" if index % 2 else html.escape(part, quote=False))
    return "".join(out)


def metainfo(news, template, out):
    releases = ["  <releases>"]
    for version, date, changes in entries(news):
        releases.append(f'    <release version="{version}" date="{date.isoformat()}">')
        releases.append("      <description>")
        releases.append("        <ul>")
        releases.extend(f"          <li>{inline(change)}</li>" for change in changes)
        releases.append("        </ul>")
        releases.append("      </description>")
        releases.append("    </release>")
    releases.append("  </releases>")
    with open(template, encoding="utf-8") as file:
        text = file.read()
    if "@RELEASES@" not in text:
        sys.exit(f"{template}: no @RELEASES@ line")
    text = re.sub(r"^[ \t]*@RELEASES@[ \t]*$", lambda _: "\n".join(releases), text, flags=re.M)
    with open(out, "w", encoding="utf-8") as file:
        file.write(text)


def main(arguments):
    if len(arguments) == 3 and arguments[0] == "changelog":
        changelog(arguments[1], arguments[2])
    elif len(arguments) == 4 and arguments[0] == "metainfo":
        metainfo(arguments[1], arguments[2], arguments[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
