#!/usr/bin/env python3
"""A flame graph, as an SVG picture, from `perf script` output with call
stacks (perf record -g --call-graph dwarf):

    perf script -i perf.data | bench/service/flamegraph.py "title" > graph.svg

Each box is a function; its width is its share of the samples with it on the
stack, and what it called stands on it. Names lose their template arguments,
parameter lists and offsets so that they fit. Colours say where the code
lives: the kernel, the C library, OpenSSL, SQLite and SOCI, or the service
itself (with Asio, Beast and nlohmann-json, which are compiled into it).
"""

import html
import re
import sys

WIDTH = 1200
ROW = 17
TOP = 40
CHAR_WIDTH = 6.6
MIN_WIDTH = 0.4  # narrower boxes are left out of the picture, not of the counts

COLOURS = [  # (what the frame's library name contains, fill, legend)
    ("kernel", "#e8a33d", "kernel"),
    ("libc.so", "#d9534f", "C library"),
    ("libcrypto", "#5b8fd9", "OpenSSL"),
    ("libssl", "#5b8fd9", None),
    ("sqlite", "#9b6bd1", "SQLite and SOCI"),
    ("soci", "#9b6bd1", None),
    ("", "#57b05a", "the service (Asio, Beast, JSON)"),
]
FRAME = re.compile(r"^\s*[0-9a-f]+\s+(.*?)\s+\((.*)\)\s*$")


def short_name(symbol, library):
    if symbol in ("[unknown]", ""):
        return library.rsplit("/", 1)[-1]
    symbol = re.sub(r"\+0x[0-9a-f]+$", "", symbol)
    symbol = re.sub(r"\{lambda\(.*?\)#\d+\}", "{lambda}", symbol)
    # Template arguments and parameter lists, innermost first.
    previous = None
    while previous != symbol:
        previous = symbol
        symbol = re.sub(r"<[^<>]*>", "", symbol)
        symbol = re.sub(r"\([^()]*\)", "", symbol)
    return symbol.replace(" [clone .constprop.0]", "").replace(" [clone .isra.0]", "")


def fill_for(library):
    if library.startswith("[kernel") or library.startswith("/lib/modules") or library == "kernel":
        return COLOURS[0][1]
    for part, fill, _ in COLOURS[1:]:
        if part in library:
            return fill
    return COLOURS[-1][1]


def read_stacks(lines):
    """Stacks root first, each frame (name, fill), with their sample counts."""
    stacks, frames = {}, []
    for line in lines + [""]:
        if not line.strip():
            if frames:
                key = tuple(reversed(frames))
                stacks[key] = stacks.get(key, 0) + 1
            frames = []
            continue
        found = FRAME.match(line)
        if found:
            symbol, library = found.groups()
            frames.append((short_name(symbol, library), fill_for(library)))
    return stacks


def tree_of(stacks):
    root = {"count": 0, "children": {}}
    for stack, count in stacks.items():
        root["count"] += count
        node = root
        for frame in stack:
            node = node["children"].setdefault(frame, {"count": 0, "children": {}})
            node["count"] += count
    return root


def boxes(node, total, depth=0, x=0.0, out=None):
    out = [] if out is None else out
    for (name, fill), child in sorted(node["children"].items(), key=lambda item: item[0][0]):
        width = child["count"] * WIDTH / total
        if width >= MIN_WIDTH:
            out.append((x, depth, width, name, fill, child["count"]))
            boxes(child, total, depth + 1, x, out)
        x += width
    return out


def svg(title, stacks):
    root = tree_of(stacks)
    total = max(root["count"], 1)
    drawn = boxes(root, total)
    depth = max((box[1] for box in drawn), default=0) + 1
    height = TOP + depth * ROW + 30
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{height}" '
        f'font-family="DejaVu Sans, Verdana, sans-serif" font-size="11">',
        f'<rect width="{WIDTH}" height="{height}" fill="#fbfbf7"/>',
        f'<text x="{WIDTH / 2}" y="18" text-anchor="middle" font-size="15">'
        f"{html.escape(title)}</text>",
    ]
    legend_x = 8
    for _, fill, label in COLOURS:
        if label:
            parts.append(f'<rect x="{legend_x}" y="{height - 20}" width="12" height="12" fill="{fill}"/>')
            parts.append(f'<text x="{legend_x + 16}" y="{height - 10}">{html.escape(label)}</text>')
            legend_x += 30 + len(label) * CHAR_WIDTH
    parts.append(f'<text x="{WIDTH - 8}" y="{height - 10}" text-anchor="end">'
                 f"{total} samples; width = share of them</text>")
    for x, level, width, name, fill, count in drawn:
        y = height - 30 - (level + 1) * ROW
        share = 100.0 * count / total
        label = name if len(name) * CHAR_WIDTH < width - 4 else name[: max(int((width - 4) / CHAR_WIDTH) - 1, 0)]
        label = label + "…" if label and label != name else label
        parts.append(
            f'<g><title>{html.escape(name)} ({share:.1f} %)</title>'
            f'<rect x="{x:.2f}" y="{y}" width="{width:.2f}" height="{ROW - 1}" fill="{fill}" '
            f'stroke="#fbfbf7" stroke-width="0.5"/>'
            + (f'<text x="{x + 3:.2f}" y="{y + ROW - 5}">{html.escape(label)}</text>' if len(label) > 2 else "")
            + "</g>")
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.stdout.write(svg(sys.argv[1], read_stacks(sys.stdin.read().splitlines())))
