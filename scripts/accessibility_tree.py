#!/usr/bin/python3
"""Prints the dashboard's accessibility tree as a screen reader reads it over
AT-SPI, and with --save-to walks it the way a screen-reader user would:
main view, the branch list opened, goals panel opened through its button,
an "Aviso" after saving with an empty field. Every step goes through AT-SPI only (actions, focus and
keys), never the pointer. Run it on the same D-Bus session as the dashboard
(see scripts/accessibility-trees.sh)."""

import argparse
import os
import signal
import sys
import time

import pyatspi

STATES = [
    (pyatspi.STATE_FOCUSED, "focused"),
    (pyatspi.STATE_CHECKED, "checked"),
    (pyatspi.STATE_SELECTED, "selected"),
    (pyatspi.STATE_EXPANDED, "expanded"),
    (pyatspi.STATE_COLLAPSED, "collapsed"),
    (pyatspi.STATE_BUSY, "busy"),
    (pyatspi.STATE_MODAL, "modal"),
]


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def describe(node):
    line = "%s '%s'" % (node.getRoleName(), node.name)
    extras = []
    if node.description:
        extras.append('description "%s"' % node.description)
    try:
        text = node.queryText()
        if node.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_COMBO_BOX):
            extras.append('text "%s"' % text.getText(0, -1))
    except NotImplementedError:
        pass
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            extras.append("labelled by '%s'" % relation.getTarget(0).name)
    state = node.getState()
    flags = [name for flag, name in STATES if state.contains(flag)]
    if flags:
        extras.append("[" + ", ".join(flags) + "]")
    try:
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        names = [n for n in names if n not in ("SetFocus",)]
        if names:
            extras.append("actions: " + ", ".join(names))
    except NotImplementedError:
        pass
    return line + ("  " + "  ".join(extras) if extras else "")


def tree_lines(node, depth=0):
    lines = ["  " * depth + describe(node)]
    for child in node:
        if child is not None and showing(child):
            lines.extend(tree_lines(child, depth + 1))
    return lines


def find(node, role, name=None):
    if node is None:
        return None
    if node.getRole() == role and (name is None or node.name == name) and showing(node):
        return node
    for child in node:
        found = find(child, role, name)
        if found is not None:
            return found
    return None


def wait_for(what, probe, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = probe()
        if found is not None:
            return found
        time.sleep(0.25)
    sys.exit("timed out waiting for " + what)


def dashboard(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def press(node, action_name="Press"):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == action_name:
            action.doAction(i)
            return
    sys.exit("%s has no action %s" % (describe(node), action_name))


def key(keysym_name):
    keysym = {"BackSpace": 0xFF08, "End": 0xFF57, "Escape": 0xFF1B}[keysym_name]
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    time.sleep(0.05)


def save(folder, name, window):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(tree_lines(window)) + "\n")
    print("saved " + path)


def walk(app, folder):
    window = wait_for("the main window", lambda: find(app, pyatspi.ROLE_FRAME) or find(app, pyatspi.ROLE_FILLER))
    wait_for("the chart's rows", lambda: (lambda chart: chart if chart and chart.childCount > 2 else None)(
        find(app, pyatspi.ROLE_CHART)))
    time.sleep(2)  # the bars finish growing
    save(folder, "main-view.txt", window)

    press(find(app, pyatspi.ROLE_COMBO_BOX, "Sucursal"), "ShowMenu")
    wait_for("the open branch list", lambda: find(app, pyatspi.ROLE_LIST))
    save(folder, "branch-list.txt", window)
    key("Escape")
    wait_for("the branch list to close", lambda: None if find(app, pyatspi.ROLE_LIST) else True)

    press(wait_for("the goals button", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Configurar metas")))
    panel = wait_for("the goals panel", lambda: find(app, pyatspi.ROLE_DIALOG, "Configura metas"))
    time.sleep(0.5)  # the panel rises
    save(folder, "goals-panel.txt", window)

    first = wait_for("the first field", lambda: find(panel, pyatspi.ROLE_TEXT))
    first.queryComponent().grabFocus()
    time.sleep(0.2)
    key("End")
    for _ in range(first.queryText().characterCount):
        key("BackSpace")
    press(wait_for("Guardar", lambda: find(panel, pyatspi.ROLE_PUSH_BUTTON, "Guardar")))
    wait_for("the Aviso alert", lambda: find(app, pyatspi.ROLE_ALERT, "Aviso"))
    time.sleep(0.3)
    save(folder, "aviso.txt", window)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--name", default="lumedra", help="the dashboard's application name")
    parser.add_argument("--wait", type=int, default=60, help="seconds to wait for the dashboard")
    parser.add_argument("--save-to", help="folder for the trees of each step")
    parser.add_argument("--close", action="store_true", help="end the dashboard afterwards")
    args = parser.parse_args()
    app = wait_for("the dashboard on the AT-SPI bus", lambda: dashboard(args.name), args.wait)
    pid = app.get_process_id()
    try:
        if args.save_to:
            os.makedirs(args.save_to, exist_ok=True)
            walk(app, args.save_to)
        else:
            print("\n".join(tree_lines(app)))
    finally:
        if args.close:
            os.kill(pid, signal.SIGTERM)


if __name__ == "__main__":
    main()
