#!/usr/bin/env bash
# Builds the Debian package with cpack and checks what a user's apt-get would get from it.
#
#   check_package.sh build   CPACK_CONFIG DEB_DIR
#   check_package.sh files   DEB_DIR
#   check_package.sh control DEB_DIR VERSION
#   check_package.sh payload DEB_DIR VERSION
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
-rw-r--r-- root/root ./usr/share/applications/quellix.desktop
-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/quellix.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/quellix.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/quellix.png
-rw-r--r-- root/root ./usr/share/man/man1/quellix-list.1.gz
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
  for size in 16 32 48; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
    [ -f "$png" ] || fail "Icon=$icon has no ${size}x${size} theme icon"
    file -b "$png" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" \
      || fail "$png is not a ${size}x${size} PNG with alpha: $(file -b "$png")"
  done
  for program in quellix quellix-list; do
    file -bL "$root/usr/bin/$program" | grep -q '^ELF 64-bit LSB .*executable.*, stripped$' \
      || fail "/usr/bin/$program is not a stripped executable: $(file -bL "$root/usr/bin/$program")"
  done
  page=$(gzip -dc "$root/usr/share/man/man1/quellix-list.1.gz")
  grep -q "^\.TH QUELLIX-LIST 1 .*\"Quellix 2 $version\"" <<<"$page" \
    || fail "manual page header does not name version $version"
  ! grep -q '@[A-Z_]*@' <<<"$page" || fail "manual page holds an unsubstituted @VARIABLE@"
  ;;

*)
  fail "unknown step $1"
  ;;
esac
