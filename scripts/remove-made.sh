# remove_made FOLDER NAME: takes away a folder that this run made with
# mktemp, and in it only what the demo's programs and scripts make there,
# by the names they give their files: the engine's, the user interface's
# and the command line's (t2-*, .t2-* while one is being written,
# Tarnell2.*, the registry, the locks and logs of the adapter and the
# set-up), the test server's and the scripts' own files.
# Then the folders they make, deepest first, each by rmdir, which leaves a
# folder that still holds anything. What another program put there under
# any other name stays, with the folders that hold it, and NAME (the
# caller) says so. No link is followed: a link of one of those names goes
# as a name, never what it names; a FOLDER that is a link is left alone.
# Sourced by the scripts that run the programs on a folder of their own.

remove_made() {
  local top=$1 who=$2
  [ -n "$top" ] && [ -d "$top" ] && [ ! -L "$top" ] || return 0
  find "$top" -mindepth 1 -depth ! -type d \( -name 't2-*' -o -name '.t2-*' -o -name 'Tarnell2.*' \
    -o -name registry -o -name registry.lock -o -name netcfg.lock -o -name TarnellSetup.log -o -name crash.log \
    -o -name wpad.dat -o -name 'testserver.*' -o -name 'add-tap-*.log' \
    -o -name 'engine-*.out' -o -name ui-gallery.log \) -delete 2> /dev/null
  find "$top" -mindepth 1 -depth -type d \( -name engine -o -name tarnell-2 -o -name lib -o -name log -o -name var \
    -o -name run -o -name ui -o -name ui-runtime -o -name tarnell-2-ui -o -name home -o -name config \
    -o -name xdg -o -name a -o -name b \) -exec rmdir {} \; 2> /dev/null
  rmdir "$top" 2> /dev/null || echo "$who: $top holds files of other programs: left as it is"
}
