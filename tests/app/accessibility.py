"""What a screen reader finds in the installer's main window, read over the
accessibility bus: every button with the name that says what it does, usable
from the keyboard, and the labels with their text."""
import configparser
import sys

import pyatspi

from atspi_tree import find_app, walk

# Each button with the mnemonic that presses it from anywhere in the window.
EXPECTED_BUTTONS = {"Install": "Alt+I", "Change folder": "Alt+C", "Info": "Alt+N", "Description": "Alt+D",
                    "Exit": "Alt+E"}



def main():
    ini = configparser.ConfigParser(interpolation=None)
    ini.read(sys.argv[1])
    title = ini["install"]["sTitle"]
    notes = [ini["Notes"][f"sLine{i}"] for i in range(4)]

    app = find_app("setup")
    if app is None:
        print("FAIL: the installer did not appear on the accessibility bus")
        return 1
    failures = []
    buttons = {}
    texts = set()
    for node in walk(app):
        role = node.getRole()
        if role == pyatspi.ROLE_PUSH_BUTTON:
            buttons[node.name] = node
        elif role == pyatspi.ROLE_LABEL:
            texts.add(node.name)

    for name in EXPECTED_BUTTONS:
        button = buttons.get(name)
        if button is None:
            failures.append(f"no button named {name!r} (found {sorted(buttons)})")
            continue
        states = button.getState()
        if not states.contains(pyatspi.STATE_FOCUSABLE):
            failures.append(f"{name!r} cannot take the keyboard focus")
        action = button.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
        if not any(a in ("Press", "press", "click", "SetFocus") for a in actions):
            failures.append(f"{name!r} offers no press action: {actions}")
        bindings = ";".join(action.getKeyBinding(i) for i in range(action.nActions))
        if EXPECTED_BUTTONS[name] not in bindings.split(";"):
            failures.append(f"{name!r} has no mnemonic {EXPECTED_BUTTONS[name]} (key bindings: {bindings!r})")
    for text in [title] + [n for n in notes if n]:
        if text not in texts:
            failures.append(f"no label reads {text!r}")

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"ok: {len(EXPECTED_BUTTONS)} named buttons with their mnemonics, title and notes readable")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
