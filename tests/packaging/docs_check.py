#!/usr/bin/python3
"""Checks of the pages a user reads, as ctest runs them.

    docs_check.py links ROOT             every link in README.md, NEWS.md and docs/ leads somewhere
    docs_check.py readme ROOT            README.md is at most 150 lines
    docs_check.py fences ROOT            every code block says what it is
    docs_check.py examples ROOT BIN WORK every console block's commands run as the page shows
    docs_check.py man PAGE PROGRAM ROOT  the manual page names what --help names, and the rest
    docs_check.py guide DIR              every link of the HTML guide leads somewhere in it
    docs_check.py pictures ROOT DIR      every picture a page shows is shown by its page of the HTML guide
"""
import html.parser
import os
import re
import signal
import subprocess
import sys
import threading

FENCE = re.compile(r"^ *(```+)(.*)$")
KINDS = {"console", "sh", "text", "json", "cpp"}


def pages(root):
    found = [os.path.join(root, "README.md"), os.path.join(root, "NEWS.md")]
    docs = os.path.join(root, "docs")
    found += [os.path.join(docs, name) for name in sorted(os.listdir(docs)) if name.endswith(".md")]
    return found


def blocks(path):
    """The code blocks of a page: (line number, info string, lines)."""
    found = []
    with open(path, encoding="utf-8") as file:
        lines = file.read().split("\n")
    at = 0
    while at < len(lines):
        opening = FENCE.match(lines[at])
        if not opening:
            at += 1
            continue
        start = at
        at += 1
        body = []
        while at < len(lines) and not lines[at].lstrip(" ").startswith(opening.group(1)):
            body.append(lines[at].strip(" ") if lines[at].startswith(" ") else lines[at])
            at += 1
        found.append((start + 1, opening.group(2).strip(), body))
        at += 1
    return found


def prose(path):
    """A page's text outside its code blocks and code spans."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    text = re.sub(r"^ *(```+).*?^ *\1\s*$", "", text, flags=re.M | re.S)
    return re.sub(r"`[^`\n]*`", "", text)


def slug(heading):
    heading = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading).strip().lower()
    heading = re.sub(r"[^\w\- ]", "", heading)
    return heading.replace(" ", "-")


def anchors(path):
    found = set()
    with open(path, encoding="utf-8") as file:
        text = re.sub(r"^ *(```+).*?^ *\1\s*$", "", file.read(), flags=re.M | re.S)
    for heading in re.findall(r"^#+ (.+)$", text, flags=re.M):
        base = slug(heading)
        name, n = base, 0
        while name in found:
            n += 1
            name = f"{base}-{n}"
        found.add(name)
    return found


def check_links(root):
    faults = []
    for path in pages(root):
        for label, target in re.findall(r"\[([^\]]*)\]\(([^)\s]+)\)", prose(path)):
            if re.match(r"^[a-z]+:", target):
                continue
            file, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
            where = os.path.relpath(path, root)
            if not os.path.exists(resolved):
                faults.append(f"{where}: [{label}]({target}): there is no {os.path.relpath(resolved, root)}")
            elif anchor and resolved.endswith(".md") and anchor not in anchors(resolved):
                faults.append(f"{where}: [{label}]({target}): {os.path.relpath(resolved, root)} has no heading #{anchor}")
    return faults


def check_readme(root):
    with open(os.path.join(root, "README.md"), encoding="utf-8") as file:
        count = len(file.read().rstrip("\n").split("\n"))
    return [] if count <= 150 else [f"README.md has {count} lines; at most 150: move the rest into docs/"]


def runnable(command):
    """Whether a command runs on virtual boards by itself: the window waits
    for its user unless it runs unattended, lists or takes its picture."""
    if "--simulate" not in command:
        return False
    waits = command.startswith("velmarin-update ") and not re.search(r"--unattended|--list|--screenshot", command)
    return not waits


def check_fences(root):
    faults = []
    for path in pages(root):
        where = os.path.relpath(path, root)
        for line, kind, body in blocks(path):
            if kind not in KINDS:
                faults.append(f"{where}:{line}: a code block needs one of {sorted(KINDS)}, not '{kind}'")
            if kind == "sh" and any(runnable(text) for text in body):
                faults.append(f"{where}:{line}: a command on virtual boards belongs in a console block, where it is run")
            if kind == "console" and not any(text.startswith("$ ") for text in body):
                faults.append(f"{where}:{line}: a console block without a command ('$ ...')")
    return faults


MORE = "…"


def commands(body):
    """A console block's commands: (command, status, until Ctrl-C, first line
    or None, whether a line "…" after it says more lines follow)."""
    found = []
    for at, line in enumerate(body):
        if not line.startswith("$ "):
            continue
        command = line[2:]
        status, interrupted = 0, False
        comment = re.search(r"\s+#\s*(.*)$", command)
        if comment:
            command = command[: comment.start()]
            note = comment.group(1)
            given = re.match(r"status (\d+)$", note)
            if given:
                status = int(given.group(1))
            elif note == "until Ctrl-C":
                interrupted = True
            else:
                sys.exit(f"unknown note '# {note}': use '# status N' or '# until Ctrl-C'")
        shown = body[at + 1] if at + 1 < len(body) and not body[at + 1].startswith("$ ") else None
        more = shown is not None and at + 2 < len(body) and body[at + 2] == MORE
        found.append((command.strip(), status, interrupted, shown, more))
    return found


def run(command, folder, environment, interrupted):
    """The status, first line and whether more lines follow it, of what a
    command prints on standard error and standard output."""
    process = subprocess.Popen(["bash", "-c", command], cwd=folder, env=environment, start_new_session=True,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    first = process.stdout.readline().decode("utf-8", "replace").rstrip("\r\n")
    if interrupted:
        # Ctrl-C reaches every process of the terminal's group.
        os.killpg(process.pid, signal.SIGINT)
    rest = []
    drained = threading.Thread(target=lambda: rest.append(process.stdout.read()))
    drained.start()
    try:
        status = process.wait(timeout=600)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        status = None
    drained.join()
    return status, first, bool(rest and rest[0].strip())


def check_examples(root, programs, work):
    faults = []
    environment = dict(os.environ)
    environment["PATH"] = os.path.abspath(programs) + os.pathsep + environment.get("PATH", "")
    # A user's session has its runtime folder; without one Qt says so first.
    if not environment.get("XDG_RUNTIME_DIR"):
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.chmod(runtime, 0o700)
        environment["XDG_RUNTIME_DIR"] = runtime
    ran = 0
    for path in pages(root):
        where = os.path.relpath(path, root)
        page = [(line, body) for line, kind, body in blocks(path) if kind == "console"]
        if not page:
            continue
        folder = os.path.join(work, os.path.basename(path)[:-3])
        subprocess.run(["rm", "-rf", folder], check=True)
        os.makedirs(folder)
        for line, body in page:
            for command, status, interrupted, shown, more in commands(body):
                got, first, followed = run(command, folder, environment, interrupted)
                ran += 1
                if got != status:
                    faults.append(f"{where}:{line}: '{command}' ended with status {got}, the page says {status}")
                if shown is not None and first != shown:
                    faults.append(f"{where}:{line}: '{command}' printed first\n    {first}\n  the page shows\n    {shown}")
                if more and not followed:
                    faults.append(f"{where}:{line}: '{command}' printed one line; the page shows {MORE} after it")
    print(f"{ran} commands run")
    if ran < 20:
        faults.append(f"only {ran} commands in the pages' console blocks")
    return faults


def check_man(page, program, root):
    faults = []
    with open(page, encoding="utf-8") as file:
        text = file.read()
    name = os.path.basename(page)
    help_text = subprocess.run([program, "--help"], stdout=subprocess.PIPE, check=True, text=True).stdout
    options = re.findall(r"^  (?:-h,)?(--[a-z-]+)", help_text, flags=re.M)
    if len(options) < 15:
        faults.append(f"only {len(options)} options in {program} --help")
    for option in options:
        if f"**{option}**" not in text:
            faults.append(f"{name} does not name {option}, which --help lists")
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "DEVICE-TYPE CODES", "EXIT STATUS",
                    "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"):
        if not re.search(rf"^# {section}$", text, flags=re.M):
            faults.append(f"{name} has no section {section}")
    codes = help_text[help_text.find("Device-type codes"):]
    codes = re.findall(r"\b(\d\d) ([A-Z][A-Za-z0-9 ]*[A-Za-z0-9])", codes[: codes.find("\n\n")])
    if len(codes) != 27:
        faults.append(f"--help lists {len(codes)} device-type codes, not 27")
    listed = text.split("# DEVICE-TYPE CODES", 1)[-1].split("\n# ", 1)[0]
    for code, board in codes:
        if not re.search(rf"\*\*{code}\*\* {board}(,|\n|$)", listed):
            faults.append(f"{name} does not list the device-type code {code} as {board}")
    for status in ("0", "1", "2", "3"):
        if f"**{status}**" not in text.split("# EXIT STATUS", 1)[-1].split("\n# ", 1)[0]:
            faults.append(f"{name} does not give the exit status {status}")
    environment = text.split("# ENVIRONMENT", 1)[-1].split("\n# ", 1)[0]
    for variable in read_variables(root, window=name.startswith("velmarin-update.")):
        if f"**{variable}**" not in environment:
            faults.append(f"{name}: the program reads {variable}, which ENVIRONMENT does not name")
    version = subprocess.run([program, "--version"], stdout=subprocess.PIPE, check=True, text=True).stdout.split()[-1]
    if f'"Velmarin Update {version}"' not in text.split("\n", 1)[0]:
        faults.append(f"{name}'s title does not name version {version}")
    return faults


def read_variables(root, window):
    """The environment variables the programs' sources read; the window's
    own only for the window's page."""
    found = set()
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for file in files:
            path = os.path.join(folder, file)
            if not file.endswith(".cpp") or file.endswith("_windows.cpp"):
                continue
            with open(path, encoding="utf-8") as source:
                text = source.read()
            if "getenv" not in text and "qEnvironmentVariable" not in text:
                continue
            window_only = "/ui/" in path or "display_available" in path
            if window_only and not window:
                continue
            found.update(re.findall(r'"([A-Z][A-Z0-9]*_[A-Z0-9_]+|LANG|DISPLAY)"', text))
    return sorted(found)


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.targets, self.ids = [], set()

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        if "id" in attributes:
            self.ids.add(attributes["id"])
        for key in ("href", "src"):
            if key in attributes:
                self.targets.append(attributes[key])


def check_guide(folder):
    faults = []
    parsed = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".html"):
            parser = Links()
            with open(os.path.join(folder, name), encoding="utf-8") as file:
                parser.feed(file.read())
            parsed[name] = parser
    if "index.html" not in parsed:
        return [f"{folder} has no index.html"]
    for name, parser in parsed.items():
        for target in parser.targets:
            if re.match(r"^[a-z]+:", target):
                continue
            file, _, anchor = target.partition("#")
            file = file or name
            if not os.path.exists(os.path.join(folder, file)):
                faults.append(f"{name}: {target} leads out of the guide")
            elif anchor and (file not in parsed or anchor not in parsed[file].ids):
                faults.append(f"{name}: {target}: no such heading")
            if file.endswith(".md"):
                faults.append(f"{name}: {target} names a Markdown page")
    return faults


def check_pictures(root, folder):
    faults = []
    for path in pages(root):
        name = os.path.basename(path)
        page = {"README.md": "index.html", "NEWS.md": "news.html"}.get(name, name[:-3] + ".html")
        shown = os.path.join(folder, page)
        if not os.path.exists(shown):
            faults.append(f"the guide has no {page} for {name}")
            continue
        parser = Links()
        with open(shown, encoding="utf-8") as file:
            parser.feed(file.read())
        for label, target in re.findall(r"!\[([^\]]*)\]\(([^)\s]+)\)", prose(path)):
            picture = os.path.basename(target)
            found = [src for src in parser.targets if os.path.basename(src) == picture]
            if not found:
                faults.append(f"{page} does not show {target} ({label})")
            elif not os.path.exists(os.path.join(folder, found[0])):
                faults.append(f"{page} shows {found[0]}, which the guide does not hold")
    return faults


def main(arguments):
    checks = {
        "links": (1, check_links), "readme": (1, check_readme), "fences": (1, check_fences),
        "examples": (3, check_examples), "man": (3, check_man), "guide": (1, check_guide),
        "pictures": (2, check_pictures),
    }
    if not arguments or arguments[0] not in checks or len(arguments) - 1 != checks[arguments[0]][0]:
        sys.exit(__doc__)
    faults = checks[arguments[0]][1](*arguments[1:])
    for fault in faults:
        print(fault)
    print(f"{arguments[0]}: {len(faults)} faults")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main(sys.argv[1:])
