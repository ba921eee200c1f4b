"""Installs a volume set over the accessibility bus: Install, Extract, and
each next-volume prompt answered with the folder that holds the rest, the
way a screen reader user would. The installed tree must equal the reference
that `unrar x` made. Usage: volume_prompt_accessibility.py REST DEST REFERENCE"""
import filecmp
import os
import sys
import time

import pyatspi

from atspi_tree import find_app, walk


def window(app, title):
    """The shown window of that title, if any: a closed dialog may stay on
    the bus, hidden."""
    for w in app:
        if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
            return w
    return None


def wait_for(what, timeout=30.0):
    end = time.time() + timeout
    while time.time() < end:
        found = what()
        if found:
            return found
        time.sleep(0.2)
    return None


def press(node, name):
    button = next((n for n in walk(node) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == name), None)
    if button is None:
        raise RuntimeError(f"{node.name!r} has no button named {name!r}")
    button.queryAction().doAction(0)


def texts(node):
    seen = []
    for n in walk(node):
        if n.name:
            seen.append(n.name)
        try:
            t = n.queryText()
            seen.append(t.getText(0, t.characterCount))
        except NotImplementedError:
            pass
    return seen


def differences(ours, reference):
    """What differs between the two trees, names and bytes."""
    found = []
    for folder, dirs, files in os.walk(reference):
        rel = os.path.relpath(folder, reference)
        mine = os.path.join(ours, rel)
        if not os.path.isdir(mine):
            found.append(f"missing folder {rel}")
            continue
        extra = set(os.listdir(mine)) - set(dirs) - set(files)
        found += [f"not in the set: {os.path.join(rel, e)}" for e in sorted(extra)]
        for f in files:
            a, b = os.path.join(mine, f), os.path.join(folder, f)
            if not os.path.isfile(a):
                found.append(f"missing file {os.path.join(rel, f)}")
            elif not filecmp.cmp(a, b, shallow=False):
                found.append(f"other bytes in {os.path.join(rel, f)}")
    return found


def main():
    rest, dest, reference = sys.argv[1:4]
    app = find_app("setup")
    if app is None:
        print("FAIL: the installer did not appear on the accessibility bus")
        return 1
    main_window = wait_for(lambda: next((w for w in app if w is not None and w.childCount > 0), None))
    if main_window is None or main_window.name in ("Error", "Warning", "Information"):
        print(f"FAIL: the installer did not show its main window: {texts(main_window) if main_window else []}")
        return 1
    press(main_window, "Install")
    dialog = wait_for(lambda: window(app, "Installing"))
    if dialog is None:
        print("FAIL: Install opened no window titled 'Installing'")
        return 1
    press(dialog, "Extract")

    prompts = 0
    while True:
        def next_step():
            for title in ("Next volume", "Error", "Warning", "Information"):
                w = window(app, title)
                if w is not None:
                    return w
            return "done" if window(app, "Installing") is None else None

        step = wait_for(next_step, timeout=60.0)
        if step is None:
            print("FAIL: the installation neither ended nor asked within a minute")
            return 1
        if step == "done":
            break
        if step.name == "Information" and any(t.startswith("Installed ") for t in texts(step)):
            # The confirmation of the installation, which closes the dialog.
            press(step, "OK")
            wait_for(lambda: window(app, "Information") is None or None, timeout=10.0)
            continue
        if step.name != "Next volume":
            print(f"FAIL: a box titled {step.name!r} appeared: {texts(step)}")
            return 1
        prompts += 1
        if prompts > 5:
            print("FAIL: the prompt keeps asking although the folder holds the rest of the set")
            return 1
        if not any("Insert the disk that holds aurora.part" in t for t in texts(step)):
            print(f"FAIL: the prompt does not name the missing volume: {texts(step)}")
            return 1
        field = next((n for n in walk(step) if n.getRole() == pyatspi.ROLE_TEXT and n.name == "Folder or volume"),
                     None)
        if field is None:
            print("FAIL: the prompt has no field named 'Folder or volume'")
            return 1
        field.queryEditableText().setTextContents(rest)
        press(step, "OK")
        wait_for(lambda: window(app, "Next volume") is None or None, timeout=10.0)

    if prompts == 0:
        print("FAIL: the installation ended without asking for the next volume")
        return 1
    found = differences(dest, reference)
    for d in found:
        print("FAIL:", d)
    if not found:
        print(f"ok: {prompts} prompt(s) answered with the folder, the set installed equal to unrar x")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
