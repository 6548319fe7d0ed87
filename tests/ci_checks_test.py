#!/usr/bin/env python3
"""The two things CI's entry adds to the tests, on small trees of their own.

scripts/check-sources-alone: a tree of two unity units (one of the
libraries, one of a test program), built by ninja with dependency records,
in a git repository, where one library file and one test file compile only
after their unit's first file. The check names each when a change touches
it (the file, or a header it reaches), leaves out what no change touched,
the library's files as the tests', and a file of a touched unit that does
not reach the changed header; a header that stops including what a file
used through it has that file named.

.ci/run: run on a copy with stand-ins for make, cmake and ctest and for the
check, in a repository of a landed commit and two more, it checks what the
two brought when .ci/base names the landed one and every file when it names
none, names a file that does not compile alone after the tests' summary
also when a test failed, and fails.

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
        if named != {'lib/third.cc'} or code != 1 or '1 of the 2 files checked' not in out:
            wrong.append(f'a header that includes less: named {sorted(named)}, exit {code}\n{out}')
        git(tree, 'checkout', '-q', '--', 'lib/wrap.h')
        # A header that every unit includes, changed in a way that breaks
        # nothing: what reaches it is checked, and passes.
        with open(os.path.join(tree, 'lib/types.h'), 'a', encoding='utf-8') as f:
            f.write('// touched\n')
        code, named, out = failing_files(script, tree)
        if named or code != 0 or 'each of the 3 files checked' not in out:
            wrong.append(f'a changed header: named {sorted(named)}, exit {code}\n{out}')
    return wrong


STAND_IN = '''#!/usr/bin/env bash
# Stands in for {name}: logs its arguments; `make test` fails when asked.
echo "{name} $*" >>"$CI_CHECKS_LOG"
if [ "{name}" = make ] && [ "$1" = cmake-flags ]; then echo -DX=1; fi
if [ "{name}" = make ] && [ "$1" = test ] && [ -n "${{CI_CHECKS_TESTS_FAIL:-}}" ]; then
  echo "50% tests passed, 1 tests failed out of 2"; exit 2
fi
if [ "{name}" = make ] && [ "$1" = build ]; then mkdir -p build; fi
if [ "{name}" = cmake ]; then mkdir -p build-noui; fi
exit 0
'''
CHECK_STAND_IN = '''#!/usr/bin/env python3
import os, sys
with open(os.environ['CI_CHECKS_LOG'], 'a') as log:
    log.write('check ' + ' '.join(sys.argv[1:]) + '\\n')
print('check-sources-alone: lib/second.cc does not compile on its own (it relies on ...):')
print('check-sources-alone: 1 of the 3 files checked does not compile on its own: lib/second.cc')
sys.exit(1)
'''


def ci_run(source):
    wrong = []
    with tempfile.TemporaryDirectory(prefix='tarnell-ci-run-') as tree:
        write(os.path.join(tree, '.ci', 'run'), open(os.path.join(source, '.ci', 'run'), encoding='utf-8').read())
        write(os.path.join(tree, 'scripts', 'check-sources-alone'), CHECK_STAND_IN, stat.S_IRWXU)
        write(os.path.join(tree, '.gitignore'), 'bin/\nbuild/\nbuild-noui/\nlog\n')
        bin_dir = os.path.join(tree, 'bin')
        for name in ('make', 'cmake', 'ctest'):
            write(os.path.join(bin_dir, name), STAND_IN.format(name=name), stat.S_IRWXU)
        log = os.path.join(tree, 'log')
        # A submission of two commits on a landed one: .ci/base names the
        # landed commit, and the check takes both commits since it.
        git(tree, 'init', '-q')
        git(tree, 'add', '.')
        git(tree, 'commit', '-q', '-m', 'landed')
        landed = run(['git', 'rev-parse', 'HEAD'], tree).stdout.strip()
        for n in ('one', 'two'):
            write(os.path.join(tree, '.ci', 'base'), landed + '\n')
            write(os.path.join(tree, n), n + '\n')
            git(tree, 'add', '.')
            git(tree, 'commit', '-q', '-m', n)
        bases = [
            # .ci/base, the check's arguments expected
            (landed, f'--since {landed}'),
            ('0' * 40, '--all'),  # no such commit
            ('', '--all'),
        ]
        for base, expected in bases:
            write(os.path.join(tree, '.ci', 'base'), base + '\n')
            for tests_fail in ('', '1'):
                if os.path.exists(log):
                    os.remove(log)
                env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ['PATH'],
                           CI_CHECKS_LOG=log, CI_CHECKS_TESTS_FAIL=tests_fail)
                done = run(['bash', os.path.join(tree, '.ci', 'run')], tree, env)
                last = done.stdout.rstrip('\n').split('\n')[-1]
                what = f'.ci/base {base[:8] or "empty"}, ' + ('a test failed too' if tests_fail else 'the tests passed')
                if done.returncode == 0:
                    wrong.append(f'.ci/run, {what}: exit 0 with a file that does not compile alone\n{done.stdout}')
                if 'lib/second.cc' not in last:
                    wrong.append(f'.ci/run, {what}: the last line does not name the file: {last!r}\n{done.stdout}')
                checks = [line for line in open(log, encoding='utf-8').read().split('\n') if line.startswith('check ')]
                if len(checks) != 1 or expected not in checks[0]:
                    wrong.append(f'.ci/run, {what}: the check ran as {checks}, expected {expected}')
    return wrong


def main():
    source = sys.argv[1]
    wrong = check_sources_alone(source) + ci_run(source)
    for w in wrong:
        print(w)
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
