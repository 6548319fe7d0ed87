# remove_made FOLDER NAME PLACES: takes away a folder that this run made
# with mktemp, and in it only the files that the run's programs and scripts
# write there: at the places where they write them, by the names they give
# them. Then the folders of those places, deepest first, each by rmdir,
# which leaves a folder that still holds anything. Whatever else is there
# (another program's folder, even with files of the same names) stays with
# the folders that hold it, and NAME (the caller) says in one line what it
# removed and what stayed. No link is followed: a link of one of those
# names goes as a name, never what it names; a place reached through a
# link, and a FOLDER that is a link, are left alone.
#
# PLACES is a function that prints the places, one a line: "DIR NAME...",
# DIR below FOLDER ("." for FOLDER itself), each NAME a shell pattern of
# the names a program gives its files in DIR. The places below are read
# from the programs' own paths ($TARNELL_ROOT's layout, the settings and
# runtime folders they are given) and the scripts.
# Sourced by the scripts that run the programs on a folder of their own.

# An engine whose $TARNELL_ROOT is DIR $1: its configuration folder (its
# files, all named t2-*, the temporaries of its saves, its crash log), the
# machine's registry beside it, the set-up log of --add-tap, and its
# runtime folder (the control socket with its lock, the adapter set-up's
# lock).
engine_places() {
  echo "$1/var/lib/tarnell-2/engine t2-* .t2-*.t2tmp-?????? crash.log"
  echo "$1/var/lib/tarnell-2 registry registry.lock .registry.t2tmp-??????"
  echo "$1/var/log/tarnell-2 TarnellSetup.log"
  echo "$1/run/tarnell-2 Tarnell2.Rpc Tarnell2.Rpc.lock netcfg.lock"
}

# A user interface whose settings folder (-c) is DIR $1 and whose runtime
# folder ($XDG_RUNTIME_DIR) is DIR $2: its files (all named t2-ui*, the
# temporaries of its saves, its crash log), and its lock and events.
ui_places() {
  echo "$1 t2-ui* .t2-ui*.t2tmp-?????? crash.log"
  echo "$2/tarnell-2-ui Tarnell2.*"
}

# scripts/run-demo's one engine: the engine with the folder as its root,
# its and the command line's per-user registry ($XDG_CONFIG_HOME is
# home/config), the user interface (ui, and ui-runtime for a user without
# a runtime folder) and the test server's key.
demo_places() {
  engine_places .
  echo "home/config/tarnell-2 registry registry.lock .registry.t2tmp-??????"
  ui_places ui ui-runtime
  echo ". testserver.key .testserver.key.t2tmp-??????"
}

# scripts/engine-pair.sh: engines a and b, the test server's key pair,
# control socket and log, and the pair's logs.
pair_places() {
  engine_places a
  engine_places b
  echo ". testserver.key testserver.pub .testserver.key.t2tmp-?????? .testserver.pub.t2tmp-??????" \
    "testserver.ctl testserver.ctl.lock testserver.log add-tap-a.log add-tap-b.log engine-a.out engine-b.out"
}

# scripts/ui-gallery: the pair, and the user interface (ui, xdg) with its
# log.
gallery_places() {
  pair_places
  ui_places ui xdg
  echo ". ui-gallery.log"
}

# "1 file", "2 files".
made_count() {
  if [ "$1" -eq 1 ]; then echo "1 $2"; else echo "$1 $2s"; fi
}

remove_made() {
  # Every step may fail (a file gone meanwhile) without ending the rest: an
  # exit trap under `set -e` calls this.
  local -
  set +e
  local top=$1 who=$2 places=$3
  [ -n "$top" ] && [ -d "$top" ] && [ ! -L "$top" ] || return 0
  local dir rest part n through_link files=0 folders=0
  local -a parts names match parents=()
  while read -r dir rest; do
    dir=${dir#./}
    # Each folder of the way, from the top down, up to a link: a place
    # behind one is left alone, and so are the folders it leads to.
    through_link=
    part=
    if [ "$dir" != . ]; then
      IFS=/ read -ra parts <<< "$dir"
      for n in "${parts[@]}"; do
        part=${part:+$part/}$n
        if [ -L "$top/$part" ]; then
          through_link=1
          break
        fi
        parents+=("$part")
      done
    fi
    if [ -n "$through_link" ] || [ ! -d "$top/$dir" ]; then
      continue
    fi
    read -ra names <<< "$rest"
    match=()
    for n in "${names[@]}"; do
      match+=(${match[0]+-o} -name "$n")
    done
    n=$(find "$top/$dir" -mindepth 1 -maxdepth 1 ! -type d \( "${match[@]}" \) -print -delete 2> /dev/null | wc -l)
    files=$((files + n))
  done < <("$places")
  # The places' folders and those above them, deepest first: by the number
  # of their parts, most first.
  while read -r _ dir; do
    rmdir "$top/$dir" 2> /dev/null && folders=$((folders + 1))
  done < <(for dir in "${parents[@]}"; do
    n=${dir//[!\/]/}
    echo "${#n} $dir"
  done | sort -u | sort -k1,1nr)
  rmdir "$top" 2> /dev/null && return 0
  # What stayed: each file, and each folder that holds nothing, by its path
  # in the folder; the first five by name.
  local -a kept
  mapfile -t kept < <(find "$top" -mindepth 1 \( ! -type d -o -type d -empty \) -printf '%P\n' 2> /dev/null |
    LC_ALL=C sort)
  local shown
  shown=$(printf '%s, ' "${kept[@]:0:5}")
  shown=${shown%, }
  [ "${#kept[@]}" -gt 5 ] && shown="$shown and $((${#kept[@]} - 5)) more"
  local removed="nothing of its own"
  if [ "$files" -gt 0 ] || [ "$folders" -gt 0 ]; then
    removed="its $(made_count "$files" file)"
    [ "$folders" -gt 0 ] && removed="$removed and $(made_count "$folders" folder)"
  fi
  echo "$who: removed $removed from $top; kept what other programs put there: $shown"
  return 0
}
