#!/usr/bin/env python3
"""Configures the source tree in temporary build folders with each build type
and checks the debug flags its compile commands carry: line tables only
(-g1) for the default RelWithDebInfo while TARNELL_LINE_DEBUG is on, the
full -g for a Debug build whatever the option says. Prints what is wrong and
exits 1; exits 0 when all hold.

Arguments: the cmake program, the generator, the source folder."""
import json
import subprocess
import sys
import tempfile

CASES = [
    # build type, TARNELL_LINE_DEBUG, the -g flag every compile must carry
    ('RelWithDebInfo', 'ON', '-g1'),
    ('RelWithDebInfo', 'OFF', '-g'),
    ('Debug', 'ON', '-g'),
    ('Debug', 'OFF', '-g'),
]


def debug_flags(cmake, generator, source, build_type, line_debug):
    """The set of -g flags found in the configured tree's compile commands."""
    with tempfile.TemporaryDirectory(prefix='tarnell-debug-info-') as tree:
        subprocess.run([cmake, '-S', source, '-B', tree, '-G', generator,
                        f'-DCMAKE_BUILD_TYPE={build_type}', f'-DTARNELL_LINE_DEBUG={line_debug}',
                        '-DTARNELL_UI=OFF', '-DTARNELL_TESTS=OFF', '-DTARNELL_BENCH=OFF'],
                       check=True, stdout=subprocess.DEVNULL)
        with open(f'{tree}/compile_commands.json', encoding='utf-8') as f:
            commands = json.load(f)
    found = set()
    for entry in commands:
        flags = [w for w in entry['command'].split() if w == '-g' or w.startswith('-g1')]
        found.add(' '.join(flags) or '(none)')
    return found


def main():
    cmake, generator, source = sys.argv[1:4]
    failed = 0
    for build_type, line_debug, want in CASES:
        found = debug_flags(cmake, generator, source, build_type, line_debug)
        if found != {want}:
            print(f'{build_type} with TARNELL_LINE_DEBUG={line_debug}: compiles with {sorted(found)}, want {want}')
            failed += 1
    print(f'{len(CASES) - failed} passed, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
