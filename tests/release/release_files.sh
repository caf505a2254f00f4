# The files that install.exe copies, as the release tests stage them beside
# it (sourced; callers set $build and $program first). One line per file:
# its name and where the build puts it. Keep in step with kInstalledFiles
# in installer/install_paths.h.
release_files() {
  cat <<LIST
kestrova.exe $program
onehelp.hlp $build/help/onehelp.hlp
onehelp.html $build/help/onehelp.html
kfind.exe $build/kfind/kfind.exe
LIST
}

# The names alone, for loops.
installed_names=$(release_files | cut -d' ' -f1 | tr '\n' ' ')

# stage_release DIR: install.exe and every file it copies, in DIR.
stage_release() {
  mkdir -p "$1"
  cp "$build/installer/install.exe" "$1/install.exe"
  release_files | while read -r name from; do cp "$from" "$1/$name"; done
}
