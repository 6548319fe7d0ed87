#!/usr/bin/env python3
"""The two things CI's entry adds to the tests, on small trees of their own.

scripts/check-sources-alone: a tree of two unity units (one of the
libraries, one of a test program), built by ninja with dependency records,
in a git repository, where one library file and one test file compile only
after their unit's first file. The check names each when a change touches
it (the file, or a header it reaches), leaves out what no change touched,
the library's files as the tests', and a file of a touched unit that does
not reach the changed header; a header that stops including what a file
used through it has that file named, and so has a header that does not
compile alone, through the file that includes it first.

.ci/run: run on that tree with the real check and stand-ins for make,
cmake and ctest, on a landed commit and a submission whose first commit
breaks a file alone through a header, it checks what the submission
brought when .ci/base holds the landed commit, written by the submission's
first commit, and every file for any other base; it names the broken file
after the tests' summary also when a test failed, and fails.

Prints what is wrong and exits 1; exits 0 when all hold.
Arguments: the source folder."""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile

FILES = {
    'lib/types.h': '#pragma once\nstruct point { int x; };\n',
    'lib/first.cc': '#include "lib/types.h"\nint first() { return 1; }\n',
    # Uses `point` without including its header: compiles only after first.cc.
    'lib/second.cc': 'int second() { point p{2}; return p.x; }\n',
    'lib/wrap.h': '#pragma once\n#include "lib/types.h"\n',
    # Reaches `point` through wrap.h: compiles alone while wrap.h brings it.
    'lib/third.cc': '#include "lib/wrap.h"\nint third() { point p{3}; return p.x; }\n',
    'tests/lib/first_test.cc': '#include "lib/types.h"\nint first_test() { return 1; }\n',
    'tests/lib/second_test.cc': 'int second_test() { point p{2}; return p.x; }\n',
}
UNITS = {
    'build/lib/lib_unity/unity_0.cc': ['lib/first.cc', 'lib/second.cc', 'lib/third.cc'],
    'build/tests/lib/test_unity/unity_0.cc': ['tests/lib/first_test.cc', 'tests/lib/second_test.cc'],
}


def write(path, text, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)
    if mode:
        os.chmod(path, mode)


def run(args, cwd, env=None):
    return subprocess.run(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)


def git(tree, *args):
    done = run(['git', '-c', 'user.name=t', '-c', 'user.email=t@localhost', *args], tree)
    if done.returncode != 0:
        raise RuntimeError('git ' + ' '.join(args) + ': ' + done.stdout)


def make_tree(tree):
    """The sources, the units, a ninja build with dependency records and the
    compile commands, committed twice (so that HEAD^1 is there)."""
    for name, text in FILES.items():
        write(os.path.join(tree, name), text)
    build = os.path.join(tree, 'build')
    commands = []
    rules = ['rule cxx\n  command = g++ -std=c++20 -I.. -MD -MF $out.d -c $in -o $out\n'
             '  depfile = $out.d\n  deps = gcc\n']
    for unit, held in UNITS.items():
        write(os.path.join(tree, unit), ''.join(f'#include "{h}"\n' for h in held))
        rel = os.path.relpath(os.path.join(tree, unit), build)
        obj = rel + '.o'
        rules.append(f'build {obj}: cxx {rel}\n')
        commands.append({'directory': build, 'file': rel,
                         'command': f'g++ -std=c++20 -I.. -MD -MF {obj}.d -o {obj} -c {rel}'})
    write(os.path.join(build, 'build.ninja'), ''.join(rules))
    write(os.path.join(build, 'compile_commands.json'), json.dumps(commands))
    write(os.path.join(build, 'CMakeCache.txt'), f'CMAKE_HOME_DIRECTORY:INTERNAL={tree}\n')
    write(os.path.join(tree, '.gitignore'), 'build/\n')
    done = run(['ninja', '-C', build], tree)
    if done.returncode != 0:
        raise RuntimeError('ninja: ' + done.stdout)
    git(tree, 'init', '-q')
    git(tree, 'add', '.')
    git(tree, 'commit', '-q', '-m', 'one')
    write(os.path.join(tree, 'README'), 'two\n')
    git(tree, 'add', '.')
    git(tree, 'commit', '-q', '-m', 'two')


def failing_files(script, tree, *args):
    done = run([sys.executable, script, '--jobs', '2', *args, 'build'], tree)
    named = {line.split(' does not compile', 1)[0].split(': ', 1)[1]
             for line in done.stdout.split('\n') if ' does not compile on its own (' in line}
    return done.returncode, named, done.stdout


def check_sources_alone(source):
    script = os.path.join(source, 'scripts', 'check-sources-alone')
    wrong = []
    with tempfile.TemporaryDirectory(prefix='tarnell-ci-checks-') as tree:
        make_tree(tree)
        both = {'lib/second.cc', 'tests/lib/second_test.cc'}
        cases = [
            # what the change does, the arguments, the files named
            ('nothing touched since HEAD^1', [], set()),
            ('--all', ['--all'], both),
        ]
        for what, args, expected in cases:
            code, named, out = failing_files(script, tree, *args)
            if named != expected or code != (1 if expected else 0):
                wrong.append(f'{what}: named {sorted(named)}, exit {code}, expected {sorted(expected)}\n{out}')
        # A change to the library's file alone names it, and only it.
        with open(os.path.join(tree, 'lib/second.cc'), 'a', encoding='utf-8') as f:
            f.write('// touched\n')
        code, named, out = failing_files(script, tree)
        if named != {'lib/second.cc'} or code != 1:
            wrong.append(f'a changed library file: named {sorted(named)}, exit {code}\n{out}')
        git(tree, 'checkout', '-q', '--', 'lib/second.cc')
        # A header that stops bringing what a file used through it: that
        # file is named (its unit's first file still brings it there), and
        # the unit's file that does not reach the header is left out,
        # though it fails alone too.
        write(os.path.join(tree, 'lib/wrap.h'), '#pragma once\n')
        code, named, out = failing_files(script, tree)
        if named != {'lib/third.cc'} or code != 1 or '1 of the 1 files checked' not in out:
            wrong.append(f'a header that includes less: named {sorted(named)}, exit {code}\n{out}')
        # A header that needs what its includers bring before it, checked
        # through lib/third.cc, which includes it first, and named there.
        write(os.path.join(tree, 'lib/wrap.h'), '#pragma once\nstruct wrapped { point p; };\n#include "lib/types.h"\n')
        code, named, out = failing_files(script, tree)
        if named != {'lib/third.cc'} or code != 1 or 'wrap.h' not in out or \
                '(1 of the headers checked through a file' not in out:
            wrong.append(f'a header that does not compile alone: named {sorted(named)}, exit {code}\n{out}')
        git(tree, 'checkout', '-q', '--', 'lib/wrap.h')
        # A header that every unit includes, changed in a way that breaks
        # nothing: what reaches it is checked, and passes.
        with open(os.path.join(tree, 'lib/types.h'), 'a', encoding='utf-8') as f:
            f.write('// touched\n')
        code, named, out = failing_files(script, tree)
        if named or code != 0 or 'each of the 1 files checked' not in out or \
                '(2 of the headers checked through a file' not in out:
            wrong.append(f'a changed header: named {sorted(named)}, exit {code}\n{out}')
    return wrong


KEEP = 'keep'
STAND_IN = '''#!/usr/bin/env bash
# Stands in for {name}: the tree is built already; `make test` fails when asked.
if [ "{name}" = make ] && [ "$1" = test ] && [ -n "${{CI_CHECKS_TESTS_FAIL:-}}" ]; then
  echo "50% tests passed, 1 tests failed out of 2"; exit 2
fi
if [ "{name}" = cmake ]; then mkdir -p build-noui; fi
exit 0
'''


def ci_run(source):
    """.ci/run with the real check on the tree of make_tree, stand-ins for
    the build and the tests. A landed commit, then a submission whose first
    commit breaks lib/third.cc alone through a header (lib/wrap.h) and
    whose further commits touch neither: only the landed commit in .ci/base,
    written by the submission's first commit on main's line, narrows the
    check to what the submission touched; any other base has every file
    checked, so that the broken file is named in each case."""
    wrong = []
    with tempfile.TemporaryDirectory(prefix='tarnell-ci-run-') as tree:
        make_tree(tree)
        write(os.path.join(tree, '.ci', 'run'), open(os.path.join(source, '.ci', 'run'), encoding='utf-8').read())
        os.makedirs(os.path.join(tree, 'scripts'))
        shutil.copy(os.path.join(source, 'scripts', 'check-sources-alone'), os.path.join(tree, 'scripts'))
        write(os.path.join(tree, '.gitignore'), 'bin/\nbuild/\nbuild-noui/\n')
        bin_dir = os.path.join(tree, 'bin')
        for name in ('make', 'cmake', 'ctest'):
            write(os.path.join(bin_dir, name), STAND_IN.format(name=name), stat.S_IRWXU)

        def head():
            return run(['git', 'rev-parse', 'HEAD'], tree).stdout.strip()

        # The landed commit holds the base its own submission wrote.
        write(os.path.join(tree, '.ci', 'base'), head() + '\n')
        git(tree, 'add', '.')
        git(tree, 'commit', '-q', '-m', 'landed')

        def commit(message, files):
            for name, text in files.items():
                if text is None:
                    os.remove(os.path.join(tree, name))
                else:
                    write(os.path.join(tree, name), text)
            git(tree, 'add', '-A')
            git(tree, 'commit', '-q', '-m', message)
            return head()

        landed = head()
        # A branch off the landed commit, merged into the submission below.
        git(tree, 'checkout', '-q', '-b', 'side')
        side = commit('side', {'side': 'side\n'})
        git(tree, 'checkout', '-q', '-')

        def submission(first_base, later_base=None, merge_writes_base=False):
            """The submission on the landed commit: its first commit writes
            first_base into .ci/base (None: removes it, KEEP: leaves it); a
            third commit writes later_base when given."""
            git(tree, 'reset', '-q', '--hard', landed)
            changes = {'lib/wrap.h': '#pragma once\n'}
            if first_base is not KEEP:
                changes['.ci/base'] = first_base(landed) if first_base else None
            first = commit('first', changes)
            second = commit('second', {'two': 'two\n'})
            git(tree, 'merge', '-q', '--no-edit', side)
            if merge_writes_base:
                # A merged branch whose own commit wrote .ci/base as the
                # submission's commit it built on.
                git(tree, 'checkout', '-q', '-b', 'later', second)
                commit('later', {'.ci/base': second + '\n'})
                git(tree, 'checkout', '-q', '-')
                git(tree, 'merge', '-q', '--no-edit', 'later')
                git(tree, 'branch', '-q', '-D', 'later')
            if later_base:
                commit('third', {'.ci/base': later_base(first) + '\n'})
            return first

        right = {'lib/third.cc'}
        every = {'lib/second.cc', 'tests/lib/second_test.cc', 'lib/third.cc'}
        cases = [
            # what .ci/base holds, its first commit's .ci/base, a later one's,
            # whether a merged branch writes it, the files named
            ('the landed commit, from the first commit', lambda l: l + '\n', None, False, right),
            # The landed commit's own base is older: the check takes more.
            ('left as the landed commit wrote it', KEEP, None, False, right),
            ('HEAD', lambda l: 'HEAD\n', None, False, every),
            ('the submission\'s first commit, written later', lambda l: l + '\n', lambda f: f, False, every),
            ('a short hash of the landed commit', lambda l: l[:12] + '\n', None, False, every),
            ('a commit HEAD does not descend from', lambda l: '0' * 40 + '\n', None, False, every),
            ('an empty file', lambda l: '', None, False, every),
            ('no file', None, None, False, every),
            ('a base a merged branch wrote', lambda l: l + '\n', None, True, every),
        ]
        # A failing test changes nothing of the check's: tried with one base
        # that narrows it and one that does not.
        with_failing_test = {cases[0][0], 'HEAD'}
        for what, first_base, later_base, merge_writes_base, expected in cases:
            submission(first_base, later_base, merge_writes_base)
            for tests_fail in ('', '1') if what in with_failing_test else ('',):
                env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ['PATH'],
                           CI_CHECKS_TESTS_FAIL=tests_fail)
                done = run(['bash', os.path.join(tree, '.ci', 'run')], tree, env)
                last = done.stdout.rstrip('\n').split('\n')[-1]
                named = {line.split(' does not compile', 1)[0].split(': ', 1)[1]
                         for line in done.stdout.split('\n') if ' does not compile on its own (' in line}
                how = f'.ci/run, .ci/base {what}, ' + ('a test failed too' if tests_fail else 'the tests passed')
                if done.returncode == 0:
                    wrong.append(f'{how}: exit 0 with a file that does not compile alone\n{done.stdout}')
                if 'lib/third.cc' not in last:
                    wrong.append(f'{how}: the last line does not name the file: {last!r}\n{done.stdout}')
                if named != expected:
                    wrong.append(f'{how}: named {sorted(named)}, expected {sorted(expected)}\n{done.stdout}')
    return wrong


def main():
    source = sys.argv[1]
    wrong = check_sources_alone(source) + ci_run(source)
    for w in wrong:
        print(w)
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
