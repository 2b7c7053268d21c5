#!/usr/bin/env python3
"""Writes the copyright and licence text of a part that ships with the Windows
programs as a plain text a Windows user can read, from the copyright file that
Debian keeps for it (/usr/share/doc/PACKAGE/copyright).

Debian's machine-readable copyright files (those starting with "Format:") are
unfolded: a field's continuation lines lose their leading space, and a line
holding only "." becomes the empty line it stands for. Every licence that the
text names by its place on a Debian system, /usr/share/common-licenses/NAME,
is written out in full at the end, since a Windows machine has no such folder.

Usage: plain_licence_text.py COPYRIGHT_FILE TITLE DESTINATION
"""
import os
import re
import sys

COMMON_LICENCES = "/usr/share/common-licenses"
REFERENCE = re.compile(re.escape(COMMON_LICENCES) + r"/([A-Za-z0-9+_.-]*[A-Za-z0-9+_-])")

# The header fields of a machine-readable file, under names for people; the
# format's own address is left out.
HEADER_NAMES = {"Upstream-Name": "Name", "Upstream-Contact": "Contact", "Source": "Source"}


def unfold(text):
    """The text of a machine-readable copyright file, without its markup."""
    lines = []
    for line in text.splitlines():
        if line.startswith("Format:"):
            continue
        if line[:1] in (" ", "\t"):
            body = line[1:]
            lines.append("" if body.strip() == "." else body)
            continue
        field, colon, value = line.partition(":")
        if colon and field in HEADER_NAMES:
            line = f"{HEADER_NAMES[field]}:{value}"
        lines.append(line)
    return "\n".join(lines).strip("\n") + "\n"


def main():
    source, title, destination = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(source, encoding="utf-8", errors="replace") as text:
        content = text.read()
    if content.startswith("Format:"):
        content = unfold(content)
    # The licences named, each once under its own name (GPL is GPL-3 there).
    named = {}
    for name in REFERENCE.findall(content):
        path = os.path.join(COMMON_LICENCES, name)
        if not os.path.isfile(path):
            sys.exit(f"{source} names {path}, which this machine does not have")
        named.setdefault(os.path.basename(os.path.realpath(path)), []).append(f"{COMMON_LICENCES}/{name}")

    parts = [title, "=" * len(title), ""]
    if named:
        parts += [
            "The licences that this text names by their place on a Debian system",
            f"({COMMON_LICENCES}/...) are written out in full at its end.",
            "",
        ]
    parts.append(content.rstrip("\n"))
    for real, references in sorted(named.items()):
        with open(os.path.join(COMMON_LICENCES, real), encoding="utf-8", errors="replace") as text:
            licence = text.read().rstrip("\n")
        heading = f"{real}: the text named above as " + " and ".join(sorted(set(references)))
        parts += ["", "", "=" * 78, heading, "=" * 78, "", licence]
    os.makedirs(os.path.dirname(destination), exist_ok=True)
    with open(destination, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    main()
