#!/usr/bin/env python3
"""Fails unless a compiler warning in our own code fails the build: every compile line of the
project's files carries -Werror, and a file with an unused variable, compiled exactly as a file of
src/ is, does not compile while the same file without it does.

Usage: check_warnings_fatal.py <build folder> <source root>
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

PROBE = 'int vortelanWarningProbe()\n{\n%s    return 0;\n}\n'
UNUSED = '    int unusedProbeValue = 1;\n'


def arguments(entry):
    if 'arguments' in entry:
        return list(entry['arguments'])
    return shlex.split(entry['command'])


def own_file(path, roots):
    path = os.path.realpath(path)
    return any(path.startswith(root + os.sep) for root in roots)


def without_source_and_output(args, source):
    """The compile line of `source` with its source and output operands taken out."""
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg == '-o':
            skip = True
            continue
        if arg == '-c' or os.path.realpath(arg) == os.path.realpath(source):
            continue
        out.append(arg)
    return out


def compile_probe(base, directory, body):
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, 'probe.cpp')
        with open(source, 'w') as f:
            f.write(PROBE % body)
        return subprocess.run(base + ['-c', source, '-o', os.path.join(folder, 'probe.o')], cwd=directory,
                              capture_output=True, text=True)


def main():
    build, root = (os.path.realpath(a) for a in sys.argv[1:3])
    with open(os.path.join(build, 'compile_commands.json')) as f:
        entries = json.load(f)
    roots = [os.path.join(root, d) for d in ('src', 'tests', 'bench')] + [build]
    problems = []
    own = [e for e in entries if own_file(e['file'], roots)]
    if not own:
        problems.append('no compile line of our own files in compile_commands.json')
    for entry in own:
        args = arguments(entry)
        if '-Werror' not in args or any(a.startswith('-Wno-error') for a in args):
            problems.append('warnings are not errors for %s' % entry['file'])
    if problems:
        print('\n'.join(problems[:20]))
        print('(%d lines; configured with -DVORTELAN_WARNINGS_AS_ERRORS=OFF?)' % len(problems))
        return 1

    src = [e for e in own if os.path.realpath(e['file']).startswith(os.path.join(root, 'src') + os.sep)
           and e['file'].endswith('.cpp')]
    entry = sorted(src, key=lambda e: e['file'])[0]
    base = without_source_and_output(arguments(entry), os.path.join(entry['directory'], entry['file']))
    clean = compile_probe(base, entry['directory'], '')
    if clean.returncode != 0:
        print('the probe does not compile with the flags of %s:\n%s' % (entry['file'], clean.stderr))
        return 1
    warned = compile_probe(base, entry['directory'], UNUSED)
    if warned.returncode == 0 or 'unusedProbeValue' not in warned.stderr:
        print('an unused variable compiles with the flags of %s:\n%s' % (entry['file'], warned.stderr))
        return 1
    print('an unused variable fails the compile of a file of src/ (%s)' % os.path.relpath(entry['file'], root))
    return 0


if __name__ == '__main__':
    sys.exit(main())
