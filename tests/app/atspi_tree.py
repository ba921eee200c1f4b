"""Finding a program on the accessibility bus and walking its tree, shared by
the screen reader checks."""
import time

import pyatspi


def find_app(name, min_children=1, timeout=20.0):
    """The application of that name once it shows at least min_children
    windows, or None when it does not within timeout seconds."""
    end = time.time() + timeout
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name and app.childCount >= min_children:
                return app
        time.sleep(0.3)
    return None


def walk(node, depth=0):
    yield node
    if depth > 30:
        return
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)
