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
    "Installing": (["Extract", "Cancel"], [(pyatspi.ROLE_PROGRESS_BAR, "Progress of the file in work")],
                   ["level2.map"]),
    "Release text": (["Close"], [(pyatspi.ROLE_TEXT, "Text")], []),
    "Thank you": (["Close"], [], ["Thanks for installing."]),
    "Password": (["OK", "Cancel"], [(pyatspi.ROLE_PASSWORD_TEXT, "Password")],
                 ["Enter the password to unpack aurora.rar:"]),
    "VeXN instaler": (["OK"], [], ["Failed on extract"]),
}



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
        nodes = list(walk(window))
        found = {n.name: n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON}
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
        for unnamed in [n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and not n.name]:
            failures.append(f"{title}: a button without a name")
        for role, name in controls:
            if not any(n.getRole() == role and name.casefold() in labels_of(n) for n in nodes):
                seen = sorted({(str(n.getRoleName()), n.name) for n in nodes if n.getRole() == role})
                failures.append(f"{title}: no {role!s} named {name!r} (found {seen})")
        readable = set()
        for n in nodes:
            readable.add(n.name)
            try:
                t = n.queryText()
                readable.add(t.getText(0, t.characterCount))
            except NotImplementedError:
                pass
        for text in texts:
            if text not in readable:
                failures.append(f"{title}: nothing reads {text!r}")

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"ok: {len(EXPECTED)} windows, every button named and pressable, fields and texts readable")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
