#!/usr/bin/env python3
"""Lists include lines in src/runtime that point up the folder order and fails on any that the
allowlist does not name. The allowlist may only shrink: each of its lines is one include that still
points up, with the reason it has to for now.

Usage: check_include_direction.py <source root> [--list]
"""
import os
import re
import sys

# Lowest first: a folder includes only itself and the folders before it.
ORDER = ['base', 'model', 'expressions', 'selection', 'display', 'stimuli', 'input', 'data', 'events',
         'survey', 'eyetracking', 'script']
INCLUDE = re.compile(r'^\s*#\s*include\s+"runtime/([a-z]+)/([^"]+)"')


def folder_of(path):
    parts = path.split('/')
    if len(parts) < 3 or parts[0] != 'src' or parts[1] != 'runtime':
        return None
    return parts[2] if parts[2] in ORDER else None


def up_includes(root):
    found = []
    for dirpath, _, files in os.walk(os.path.join(root, 'src', 'runtime')):
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp')):
                continue
            rel = os.path.relpath(os.path.join(dirpath, name), root)
            here = folder_of(rel)
            if here is None:
                continue
            with open(os.path.join(root, rel), encoding='utf-8') as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if m and m.group(1) in ORDER and ORDER.index(m.group(1)) > ORDER.index(here):
                        found.append('%s -> runtime/%s/%s' % (rel, m.group(1), m.group(2)))
    return sorted(found)


def read_allowlist(path):
    allowed = {}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            entry, _, reason = line.partition('#')
            entry = entry.strip()
            if not entry:
                continue
            if not reason.strip():
                sys.exit('%s:%d: an allowed include needs its reason after "#"' % (path, number))
            allowed[' '.join(entry.split())] = number
    return allowed


def main():
    root = sys.argv[1]
    found = up_includes(root)
    if '--list' in sys.argv:
        print('\n'.join(found))
        return 0
    allowlist = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'include-direction-allowlist.txt')
    allowed = read_allowlist(allowlist)
    new = [f for f in found if f not in allowed]
    stale = [a for a in allowed if a not in found]
    for f in new:
        print('points up: ' + f)
    for a in stale:
        print('allowed but gone (take it out of the allowlist): ' + a)
    if new or stale:
        return 1
    print('%d include lines point up, all allowed' % len(found))
    return 0


if __name__ == '__main__':
    sys.exit(main())
