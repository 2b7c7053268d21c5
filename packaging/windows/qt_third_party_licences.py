#!/usr/bin/env python3
"""Writes the licence texts of the third-party parts built into the Qt DLLs
that the Windows programs ship (Qt Core, Qt GUI, Qt Widgets and the Windows
and offscreen platform plugins, which are parts of Qt GUI), one file per part, from Qt's own attribution data as
scripts/build-qt-windows keeps it.

Usage: qt_third_party_licences.py ATTRIBUTIONS_FOLDER DESTINATION_FOLDER
"""
import json
import os
import sys

# The modules whose DLLs are shipped (Qt Widgets names no part of its own).
SHIPPED_MODULES = {"qtcore", "qtgui", "qtwidgets"}

# Parts of those modules that the Windows build does not contain.
NOT_BUILT = {
    "android-native-style": "the Android platform plugin",
    "android-gradle-wrapper": "Android packaging",
    "forkfd": "Unix process starting",
    "pixman": "ARM NEON painting",
    "vera_font": "the WebAssembly platform",
    "dejayvu": "the WebAssembly platform",
    "xcb-xinput": "the X11 platform plugin",
    "qeventdispatcher_cf": "macOS",
    "cocoa-platform-plugin": "macOS",
    "libjpeg": "the JPEG image plugin, which is not shipped",
}


def entries(path):
    with open(path, encoding="utf-8") as text:
        # Some of the files break lines inside their strings.
        data = json.loads(text.read(), strict=False)
    return data if isinstance(data, list) else [data]


def main():
    source, destination = sys.argv[1], sys.argv[2]
    os.makedirs(destination, exist_ok=True)
    written = []
    for folder, _, files in sorted(os.walk(source)):
        if "qt_attribution.json" not in files:
            continue
        for entry in entries(os.path.join(folder, "qt_attribution.json")):
            part = entry.get("Id", "")
            if entry.get("QDocModule") not in SHIPPED_MODULES or part in NOT_BUILT:
                continue
            lines = [entry.get("Name", part)]
            for key in ("Version", "Homepage", "QtUsage", "License", "Copyright"):
                if entry.get(key):
                    lines.append(f"{key}: {entry[key]}")
            lines.append("")
            names = entry.get("LicenseFiles") or [entry.get("LicenseFile")]
            for name in filter(None, names):
                licence = os.path.normpath(os.path.join(folder, name))
                if not os.path.isfile(licence):
                    sys.exit(f"the licence text {name} of {part} is missing from {source}")
                with open(licence, encoding="utf-8", errors="replace") as text:
                    lines.append(text.read().rstrip("\n"))
                lines.append("")
            with open(os.path.join(destination, f"{part}.txt"), "w", encoding="utf-8", newline="\n") as out:
                out.write("\n".join(lines))
            written.append(part)
    if "freetype" not in written or "zlib" not in written:
        sys.exit(f"no licence texts of FreeType and zlib in {source}")
    print(f"{len(written)} licence texts of the parts built into Qt")


if __name__ == "__main__":
    main()
