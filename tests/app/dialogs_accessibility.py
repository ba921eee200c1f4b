"""What a screen reader finds in the installer's dialogs, read over the
accessibility bus: each window by its title, every button named for what it
does and pressable, the fields named, message and prompt texts readable."""
import sys

import pyatspi

from atspi_tree import find_app, walk

# Window title -> buttons, then (role, name) of other controls, then texts
# that must be readable in it.
EXPECTED = {
    "Destination folder": (["New folder", "OK", "Cancel"],
                           [(pyatspi.ROLE_COMBO_BOX, "Drive"), (pyatspi.ROLE_LIST, "Folders")],
                           ["FREE SPACE", "SPACE REQUIRED"]),
    "New folder": (["OK", "Cancel"], [(pyatspi.ROLE_TEXT, "Folder name")], ["NAME OF THE NEW FOLDER"]),
    "Installing": (["Extract", "Cancel"],
                   [(pyatspi.ROLE_PROGRESS_BAR, "Progress of the file in work"),
                    (pyatspi.ROLE_PROGRESS_BAR, "Overall progress"), (pyatspi.ROLE_LABEL, "Time left")],
                   ["level2.map", "About 2 minutes left", "14 files done, 26 to do · 412 MB of 1.13 GB"]),
    "Release information": (["Close"], [(pyatspi.ROLE_TEXT, "Text")], []),
    "Thank you": (["Close"], [], ["Thanks for installing."]),
    "Password": (["OK", "Cancel"], [(pyatspi.ROLE_PASSWORD_TEXT, "Password")],
                 ["Enter the password to unpack aurora.rar:"]),
    "Next volume": (["Folder", "Volume", "OK", "Cancel"], [(pyatspi.ROLE_TEXT, "Folder or volume")],
                    ["Insert the disk that holds aurora.part2.rar, or choose the folder where it is."]),
    "Error": (["OK"], [], ["Failed on extract"]),
    "Warning": (["Yes", "No"], [], ["Do you want abort this operation"]),
}

# Boxes that a screen reader announces by themselves when they appear.
ALERTS = ["Error", "Warning"]

# Window title -> gauge name -> the share done that its value must tell.
VALUES = {"Installing": {"Progress of the file in work": 0.60, "Overall progress": 0.364}}


def labels_of(node):
    """The control's name and the texts of the labels it is labelled by (a
    combo box on Linux is named by its value and labelled by its caption)."""
    names = {node.name.casefold()}
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                names.add(relation.getTarget(i).name.casefold())
    return names


def main():
    app = find_app("dialog_tour", len(EXPECTED))
    if app is None:
        print("FAIL: the dialogs did not appear on the accessibility bus")
        return 1
    windows = {w.name: w for w in app if w is not None}
    failures = []
    for title, (buttons, controls, texts) in EXPECTED.items():
        window = windows.get(title)
        if window is None:
            failures.append(f"no window titled {title!r} (found {sorted(windows)})")
            continue
        if title in ALERTS and window.getRole() != pyatspi.ROLE_ALERT:
            failures.append(f"{title}: shown as a {window.getRoleName()}, not as an alert")
        nodes = list(walk(window))
        found = {n.name: n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON}
        mnemonics = {}
        for name in buttons:
            button = found.get(name)
            if button is None:
                failures.append(f"{title}: no button named {name!r} (found {sorted(found)})")
                continue
            if not button.getState().contains(pyatspi.STATE_FOCUSABLE):
                failures.append(f"{title}: {name!r} cannot take the keyboard focus")
            action = button.queryAction()
            if action.nActions == 0:
                failures.append(f"{title}: {name!r} offers no action")
            # Its mnemonic: Alt and a letter of its name, its own in the window.
            bindings = [b for i in range(action.nActions) for b in action.getKeyBinding(i).split(";")]
            mnemonic = next((b for b in bindings if b.startswith("Alt+") and b[4:].casefold() in name.casefold()), None)
            if mnemonic is None:
                failures.append(f"{title}: {name!r} has no mnemonic (key bindings: {bindings})")
            elif mnemonic in mnemonics:
                failures.append(f"{title}: {name!r} and {mnemonics[mnemonic]!r} share the mnemonic {mnemonic}")
            else:
                mnemonics[mnemonic] = name
        for unnamed in [n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and not n.name]:
            failures.append(f"{title}: a button without a name")
        for role, name in controls:
            if not any(n.getRole() == role and name.casefold() in labels_of(n) for n in nodes):
                seen = sorted({(str(n.getRoleName()), n.name) for n in nodes if n.getRole() == role})
                failures.append(f"{title}: no {role!s} named {name!r} (found {seen})")
        readable = set()
        for n in nodes:
            readable.add(n.name)
            readable.add(n.description)
            try:
                t = n.queryText()
                readable.add(t.getText(0, t.characterCount))
            except NotImplementedError:
                pass
        for text in texts:
            if text not in readable:
                failures.append(f"{title}: nothing reads {text!r}")
        for name, share in VALUES.get(title, {}).items():
            gauge = next((n for n in nodes if n.getRole() == pyatspi.ROLE_PROGRESS_BAR and n.name == name), None)
            if gauge is None:
                continue
            value = gauge.queryValue()
            told = (value.currentValue - value.minimumValue) / (value.maximumValue - value.minimumValue)
            if abs(told - share) > 0.001:
                failures.append(f"{title}: {name!r} tells {told:.3f} done, not {share}")

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"ok: {len(EXPECTED)} windows, every button named, pressable and with a mnemonic of its own, fields and texts readable")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
