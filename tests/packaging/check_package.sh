#!/usr/bin/env bash
# Builds the Debian package with cpack and checks what a user's apt-get would get from it.
#
#   check_package.sh build   CPACK_CONFIG DEB_DIR
#   check_package.sh files   DEB_DIR
#   check_package.sh control DEB_DIR VERSION
#   check_package.sh payload DEB_DIR VERSION
#   check_package.sh lintian DEB_DIR
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

# The one package in DEB_DIR, named the way Debian's tools expect.
the_deb() {
  local dir=$1 debs
  debs=("$dir"/quellix_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one quellix_*.deb in $dir, got: ${debs[*]}"
  echo "${debs[0]}"
}

case $1 in
build)
  config=$2 dir=$3
  rm -rf "$dir"
  mkdir -p "$dir"
  # A fresh directory each time: a package left from an earlier build must never be checked.
  if ! cpack --config "$config" -B "$dir" >"$dir/cpack.log" 2>&1; then
    cat "$dir/cpack.log" >&2
    fail "cpack failed"
  fi
  the_deb "$dir" >/dev/null
  ;;

files)
  deb=$(the_deb "$2")
  listing=$(dpkg-deb -c "$deb")
  # Regular files with their mode and owner; anything else (a link, a device) is unexpected.
  actual=$(awk '$1 !~ /^d/ { print $1, $2, $6 }' <<<"$listing" | sort)
  expected=$(sort <<'LIST'
-rwxr-xr-x root/root ./usr/bin/quellix
-rwxr-xr-x root/root ./usr/bin/quellix-list
-rw-r--r-- root/root ./usr/share/bash-completion/completions/quellix-list
-rw-r--r-- root/root ./usr/share/applications/quellix.desktop
-rw-r--r-- root/root ./usr/share/doc/quellix/README.md
-rw-r--r-- root/root ./usr/share/doc/quellix/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/quellix/copyright
-rw-r--r-- root/root ./usr/share/doc/quellix/docs/columns.png
-rw-r--r-- root/root ./usr/share/doc/quellix/docs/screenshot.png
-rw-r--r-- root/root ./usr/share/doc/quellix/docs/window-144dpi.png
-rw-r--r-- root/root ./usr/share/doc/quellix/docs/window-192dpi.png
-rw-r--r-- root/root ./usr/share/doc/quellix/docs/window-96dpi.png
-rw-r--r-- root/root ./usr/share/doc/quellix/docs/window-adwaita-dark.png
-rw-r--r-- root/root ./usr/share/doc/quellix/docs/window-sans18-96dpi.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/quellix.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/quellix.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/quellix.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/64x64/apps/quellix.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/quellix.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/quellix.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/quellix.svg
-rw-r--r-- root/root ./usr/share/man/man1/quellix-list.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/quellix.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/org.example.quellix.metainfo.xml
LIST
)
  if [ "$actual" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$actual") >&2 || true
    fail "file list differs (< expected, > in the package)"
  fi
  # Every folder must lead to one of those files: an empty folder left in the package would
  # stay behind on the system as nobody's after removal of other packages sharing it.
  while read -r mode owner path; do
    [ "$owner" = root/root ] || fail "folder $path owned by $owner"
    [ "$mode" = drwxr-xr-x ] || fail "folder $path has mode $mode"
    grep -qF " ${path}" <<<"$expected" || fail "folder $path holds none of the package's files"
  done < <(awk '$1 ~ /^d/ { print $1, $2, $6 }' <<<"$listing")
  ;;

control)
  deb=$(the_deb "$2") version=$3
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = quellix ] || fail "Package is '$(field Package)'"
  [ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', want $version"
  [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] \
    || fail "Architecture is '$(field Architecture)', want $(dpkg --print-architecture)"
  [ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
  [[ "$(field Maintainer)" =~ ^.+\ \<[^\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
  [ -n "$(field Description)" ] || fail "no Description"
  [ "$(basename "$deb")" = "quellix_${version}_$(field Architecture).deb" ] \
    || fail "file name $(basename "$deb") is not Debian's package_version_arch.deb"
  # dpkg-shlibdeps derives these from the binaries; each must carry a minimum version, and the
  # build-only packages must not leak in.
  depends=$(field Depends)
  for lib in libgtk2.0-0 libglib2.0-0 libgdk-pixbuf-2.0-0 libc6 libstdc++6; do
    lib_re=$(sed 's/[.+]/\\&/g' <<<"$lib")
    grep -Eq "(^|, )$lib_re \(>= [^)]+\)" <<<"$depends" || fail "Depends lacks a versioned $lib: $depends"
  done
  if grep -Eq -- '-dev\b|googletest|libgtest|libgmock' <<<"$depends"; then
    fail "Depends names a build-only package: $depends"
  fi
  ;;

payload)
  deb=$(the_deb "$2") version=$3
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  desktop-file-validate "$root/usr/share/applications/quellix.desktop" \
    || fail "desktop-file-validate rejects the menu entry"
  entry() { sed -n "s/^$1=//p" "$root/usr/share/applications/quellix.desktop"; }
  [ "$(entry Name)" = "Quellix 2" ] || fail "menu entry Name is '$(entry Name)'"
  [ "$(entry Exec)" = quellix ] || fail "Exec is '$(entry Exec)'; quellix takes no file arguments"
  icon=$(entry Icon)
  for size in 16 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
    [ -f "$png" ] || fail "Icon=$icon has no ${size}x${size} theme icon"
    file -b "$png" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" \
      || fail "$png is not a ${size}x${size} PNG with alpha: $(file -b "$png")"
  done
  svg=$root/usr/share/icons/hicolor/scalable/apps/$icon.svg
  file -b "$svg" | grep -q '^SVG Scalable Vector Graphics image' \
    || fail "Icon=$icon has no scalable theme icon: $(file -b "$svg" 2>&1)"
  for program in quellix quellix-list; do
    file -bL "$root/usr/bin/$program" | grep -q '^ELF 64-bit LSB .*executable.*, stripped$' \
      || fail "/usr/bin/$program is not a stripped executable: $(file -bL "$root/usr/bin/$program")"
  done
  for program in quellix quellix-list; do
    page=$(gzip -dc "$root/usr/share/man/man1/$program.1.gz")
    title=$(tr '[:lower:]' '[:upper:]' <<<"$program")
    grep -q "^\.TH $title 1 .*\"Quellix 2 $version\"" <<<"$page" \
      || fail "$program manual page header does not name version $version"
    ! grep -q '@[A-Z_]*@' <<<"$page" || fail "$program manual page holds an unsubstituted @VARIABLE@"
  done
  changelog=$root/usr/share/doc/quellix/changelog.gz
  [ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = "$version" ] \
    || fail "the changelog's newest entry is $(dpkg-parsechangelog -l "$changelog" -S Version), want $version"
  [ "$(dpkg-parsechangelog -l "$changelog" -S Maintainer)" = "$(dpkg-deb -f "$deb" Maintainer)" ] \
    || fail "the changelog's newest entry is not signed by the package's Maintainer"
  metainfo=$root/usr/share/metainfo/org.example.quellix.metainfo.xml
  appstreamcli validate --no-net "$metainfo" >&2 || fail "appstreamcli validate rejects $metainfo"
  launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
  [ -n "$launchable" ] && [ -f "$root/usr/share/applications/$launchable" ] \
    || fail "the metainfo launches '$launchable', which the package does not hold"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
  # Software centres show the icon the metainfo names, the menu entry's own.
  grep -q "<icon type=\"stock\">$icon</icon>" "$metainfo" \
    || fail "the metainfo does not name the theme icon $icon"
  cmp -s "$root/usr/share/doc/quellix/README.md" "$(dirname "$0")/../../README.md" \
    || fail "the installed README.md differs from the project's"
  ;;

lintian)
  deb=$(the_deb "$2")
  # Every tag is shown for the log; only errors and warnings fail. lintian's own notices (such
  # as its advice against running as root, which CI does) are no tags and fail nothing.
  output=$(lintian --fail-on none --display-info --tag-display-limit 0 "$deb" 2>&1) \
    || { echo "$output" >&2; fail "lintian could not check the package"; }
  echo "$output"
  problems=$(grep -E '^[EW]: ' <<<"$output" || true)
  [ -z "$problems" ] || fail "lintian reports errors or warnings:
$problems"
  ;;

*)
  fail "unknown step $1"
  ;;
esac
