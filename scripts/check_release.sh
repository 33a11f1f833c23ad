#!/usr/bin/env bash
# Makes the release (scripts/release.sh) and tests its artifacts as the
# people who download them use them (CI's stage "release"):
#   package   dpkg -i into an empty root with its own admin folder (no
#             dependencies there: --force-depends); zolk --version gives the
#             version of CMakeLists.txt; man -l renders each page, whose
#             footer carries it too; the installed programs build the demo
#             workspace as the reference model does, and 20 random
#             workspaces; lintian finds no error; dpkg -r leaves nothing of
#             the package behind
#   tarball   its programs build the demo as the model does
#   zip       objdump -p lists only Windows' own DLLs; every text is CRLF;
#             the zip's zolk.exe builds its demo under Wine with the Linux
#             bytes and output, and 10 random workspaces
#   source    unpacked into an empty folder it builds and passes the quick
#             tests with the README's commands; its own scripts/release.sh
#             (with the same SOURCE_DATE_EPOCH) gives the same SHA256SUMS,
#             so a second build in another folder gives the same bytes
# Where the cross compiler, the dpkg tools, Wine, lintian or root's rights
# are missing, or the work tree has uncommitted changes, the stage is skipped
# with the reason; in CI (CI=true or ZOLK_REQUIRE_WINDOWS=1) that is an error. docs/releasing.md says more.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage.sh
export LC_ALL=C TZ=UTC
here=$(pwd -P)

# Each check runs as its own process of this script ("check_release.sh
# package", ...), where any failing command ends it; the first call makes
# the release and the scratch folder they share.
if [ $# -eq 0 ]; then
  required=0
  if [ "${CI:-}" = true ] || [ "${ZOLK_REQUIRE_WINDOWS:-0}" = 1 ]; then
    required=1
  fi
  wine=$(command -v wine64 || true)
  [ -n "$wine" ] || wine=/usr/lib/wine/wine64
  missing=()
  for tool in x86_64-w64-mingw32-g++:g++-mingw-w64-x86-64 \
              x86_64-w64-mingw32-objdump:binutils-mingw-w64-x86-64 dpkg-deb:dpkg \
              dpkg-shlibdeps:dpkg-dev lintian:lintian man:man-db zip:zip unzip:unzip \
              pandoc:pandoc python3:python3; do
    command -v "${tool%%:*}" >/dev/null 2>&1 || missing+=("${tool#*:}")
  done
  [ -x "$wine" ] || missing+=(wine64)
  reason=
  if [ ${#missing[@]} -gt 0 ]; then
    reason="missing packages: ${missing[*]} (bash scripts/deps.sh --ci installs them)"
  elif [ "$(id -u)" -ne 0 ]; then
    reason="installing the Debian package into a scratch root with dpkg needs root"
  elif [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    reason="the work tree has uncommitted changes, and a release is made of a commit"
  fi
  if [ -n "$reason" ]; then
    if [ "$required" = 1 ]; then
      echo "Release checks FAILED: $reason" >&2
      exit 1
    fi
    echo "Release checks skipped: $reason"
    exit 0
  fi

  version=$(sed -n 's/^set(ZOLK_VERSION \([^)]*\))$/\1/p' CMakeLists.txt)
  if [ -z "$version" ]; then
    echo "no set(ZOLK_VERSION ...) line in CMakeLists.txt" >&2
    exit 1
  fi
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/zolk-release-check.XXXXXX")
  export version scratch WINEPREFIX=$here/build/wine-prefix WINE=$wine
  cleanup() {
    "$(dirname "$(readlink -f "$WINE")")/wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$scratch"
  }
  trap cleanup EXIT

  stage "release: build" bash scripts/release.sh
  # The demo workspace and what the reference model makes of it: the output
  # file and standard output that every program of the release must give.
  mkdir "$scratch/demo"
  build/zolk-mkdemo "$scratch/demo"
  cp -r "$scratch/demo" "$scratch/expected"
  (cd "$scratch/expected" && python3 "$here/tests/model/zolk_model.py" </dev/null >../expected.out)

  status=0
  for check in package tarball zip source; do
    stage "release: check the $check" bash "$here/scripts/check_release.sh" "$check" || status=1
  done
  [ "$status" = 0 ] && echo "Release $version: every check passed"
  exit "$status"
fi

release=build/release
demo=$scratch/demo
expected=$scratch/expected/verdata.cli
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# run_demo NAME WORKSPACE COMMAND...: runs COMMAND in a copy of the demo
# WORKSPACE and compares the output file and standard output with the
# model's.
run_demo() {
  local name=$1 workspace=$2
  shift 2
  local dir=$scratch/run-$name
  cp -r "$workspace" "$dir"
  (cd "$dir" && "$@" </dev/null >../"run-$name.out") || fail "$name: the demo run failed"
  cmp "$expected" "$dir/verdata.cli" || fail "$name: the demo's verdata.cli differs from the model's"
  cmp "$scratch/expected.out" "$scratch/run-$name.out" ||
    fail "$name: the demo run's output differs from the model's"
  echo "$name: the demo's verdata.cli ($(stat -c %s "$expected") bytes) and output are the model's"
}

check_package() {
  local deb=$release/zolk_${version}_amd64.deb
  local root=$scratch/root
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
  dpkg --root="$root" --force-depends -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log" >&2; fail "dpkg -i"; }
  echo "dpkg -i: installed $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)," \
       "depends on $(dpkg-deb -f "$deb" Depends)"
  local got
  got=$("$root/usr/bin/zolk" --version)
  [ "$got" = "zolk $version" ] || fail "zolk --version gave '$got', not 'zolk $version'"
  got=$("$root/usr/bin/zolk-inspect" --version)
  [ "$got" = "zolk-inspect $version" ] || fail "zolk-inspect --version gave '$got'"
  echo "zolk --version: zolk $version"
  local page
  for page in man1/zolk.1 man1/zolk-inspect.1 man5/zolk.scp.5; do
    MANWIDTH=80 man -l "$root/usr/share/man/$page.gz" >"$scratch/page.txt" 2>"$scratch/page.err" ||
      fail "man -l $page"
    [ ! -s "$scratch/page.err" ] || { cat "$scratch/page.err" >&2; fail "man -l $page warned"; }
    tail -n 1 "$scratch/page.txt" | grep -q "^ZOLk $version " || fail "$page: no 'ZOLk $version' footer"
  done
  echo "man -l: the three pages render, each with the footer 'ZOLk $version'"
  [ -s "$root/usr/share/doc/zolk/THIRD-PARTY-NOTICES.txt" ] || fail "package: no THIRD-PARTY-NOTICES.txt"
  run_demo package "$demo" "$root/usr/bin/zolk"
  "$root/usr/bin/zolk-inspect" check "$scratch/run-package/verdata.cli" >/dev/null ||
    fail "the installed zolk-inspect check of the demo output"
  python3 tests/model/fuzz.py --zolk "$root/usr/bin/zolk" --runs 20 --seed 26 \
    --workdir "$scratch/fuzz-package" >"$scratch/fuzz.log" 2>&1 ||
    { cat "$scratch/fuzz.log" >&2; fail "the installed zolk differs from the model"; }
  echo "the installed zolk: 20 random workspaces as the model builds them"
  local status=0
  lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
  grep -v '^running with root privileges' "$scratch/lintian.log" || true
  [ "$status" = 0 ] || fail "lintian found errors"
  echo "lintian: no error"
  dpkg --root="$root" -r zolk >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log" >&2; fail "dpkg -r"; }
  local left
  left=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' |
         while read -r path; do [ -z "$path" ] || [ ! -e "$root$path" ] || echo "$path"; done)
  [ -z "$left" ] || fail "dpkg -r left behind: $left"
  echo "dpkg -r: none of the package's paths is left"
}

check_tarball() {
  mkdir -p "$scratch/tarball"
  tar -xzf "$release/zolk-$version-linux-x64.tar.gz" -C "$scratch/tarball"
  local dir=$scratch/tarball/zolk-$version-linux-x64
  run_demo tarball "$demo" "$dir/bin/zolk"
  local page
  for page in man1/zolk.1.gz man1/zolk-inspect.1.gz man5/zolk.scp.5.gz; do
    [ -f "$dir/share/man/$page" ] || fail "tarball: no share/man/$page"
  done
  local program
  for program in zolk zolk-inspect; do
    dpkg-deb --fsys-tarfile "$release/zolk_${version}_amd64.deb" | tar -xOf - "./usr/bin/$program" |
      cmp - "$dir/bin/$program" || fail "the tarball's $program is not the package's"
  done
  echo "tarball: the package's programs, and the three man pages"
}

check_zip() {
  mkdir -p "$scratch/zip"
  unzip -q "$release/zolk-$version-windows-x64.zip" -d "$scratch/zip"
  local dir=$scratch/zip/zolk-$version-windows-x64
  local exe dll
  for exe in zolk.exe zolk-inspect.exe; do
    for dll in $(x86_64-w64-mingw32-objdump -p "$dir/$exe" | awk '/DLL Name:/ {print tolower($3)}'); do
      case "$dll" in
        kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | shell32.dll | ole32.dll | \
          ws2_32.dll | bcrypt.dll | ntdll.dll) ;;
        *) fail "$exe imports $dll, which is no Windows system DLL" ;;
      esac
    done
    echo "$exe imports: $(x86_64-w64-mingw32-objdump -p "$dir/$exe" | awk '/DLL Name:/ {print $3}' | xargs)"
  done
  local text
  for text in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt MINGW-W64-NOTICES.txt docs/zolk.txt \
              docs/zolk-inspect.txt docs/zolk.scp.txt demo/TRY-ME.txt; do
    [ -s "$dir/$text" ] || fail "zip: no $text"
    [ "$(grep -c -v $'\r$' "$dir/$text")" = 0 ] || fail "zip: $text has lines without CRLF"
  done
  for text in README.html docs/zolk.html docs/zolk-inspect.html docs/zolk.scp.html; do
    [ -s "$dir/$text" ] || fail "zip: no $text"
  done
  # The zip's demo is the demo workspace, and its TRY-ME.txt is all it adds.
  diff -r -x TRY-ME.txt "$demo" "$dir/demo" || fail "zip: the demo workspace differs"
  # The test suite's Wine prefix, made if it is missing, and one wineserver
  # for every run here, as tests/windows/wine_tests.sh starts it.
  local wineserver
  wineserver=$(dirname "$(readlink -f "$WINE")")/wineserver
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    "$WINE" wineboot -i >/dev/null 2>&1
  fi
  "$wineserver" -k </dev/null >/dev/null 2>&1 || true
  "$wineserver" -w </dev/null >/dev/null 2>&1 || true
  "$wineserver" -p </dev/null >/dev/null 2>&1
  run_demo zip "$dir/demo" python3 "$here/tests/windows/run_under_wine.py" "$dir/zolk.exe"
  local got
  got=$(cd "$scratch" && python3 "$here/tests/windows/run_under_wine.py" "$dir/zolk-inspect.exe" --version)
  [ "$got" = "zolk-inspect $version" ] || fail "zolk-inspect.exe --version gave '$got'"
  # The zip's inspector on the demo's output says and writes what the Linux
  # build does.
  inspect_zip() {
    (cd "$scratch" && python3 "$here/tests/windows/run_under_wine.py" "$dir/zolk-inspect.exe" "$@") ||
      fail "zolk-inspect.exe $1 of the demo's output failed"
  }
  inspect_linux() { (cd "$scratch" && "$here/build/zolk-inspect" "$@") || fail "zolk-inspect $1 failed"; }
  local verb
  for verb in "list --json" check; do
    # shellcheck disable=SC2086 # the verb and its option
    inspect_zip $verb run-zip/verdata.cli >"$scratch/inspect-zip.out"
    # shellcheck disable=SC2086
    inspect_linux $verb run-zip/verdata.cli >"$scratch/inspect-linux.out"
    cmp -s "$scratch/inspect-zip.out" "$scratch/inspect-linux.out" ||
      fail "zolk-inspect.exe $verb says otherwise than the Linux build"
  done
  inspect_zip report run-zip/verdata.cli -o page-zip.html >/dev/null
  inspect_linux report run-zip/verdata.cli -o page-linux.html >/dev/null
  cmp -s "$scratch/page-zip.html" "$scratch/page-linux.html" ||
    fail "zolk-inspect.exe report writes another page than the Linux build"
  inspect_zip export run-zip/verdata.cli export-zip >/dev/null
  inspect_linux export run-zip/verdata.cli export-linux >/dev/null
  diff -r "$scratch/export-zip" "$scratch/export-linux" >&2 ||
    fail "zolk-inspect.exe export writes other files than the Linux build"
  echo "the zip's zolk-inspect.exe under Wine: list, check, report and export of the demo's output as the Linux build's"
  cat >"$scratch/zolk-zip" <<WRAPPER
#!/bin/sh
exec python3 '$here/tests/windows/run_under_wine.py' '$dir/zolk.exe' "\$@"
WRAPPER
  chmod +x "$scratch/zolk-zip"
  python3 tests/model/fuzz.py --zolk "$scratch/zolk-zip" --windows --runs 10 --seed 26 \
    --timeout 120 --workdir "$scratch/fuzz-zip" >"$scratch/fuzz.log" 2>&1 ||
    { cat "$scratch/fuzz.log" >&2; fail "the zip's zolk.exe differs from the model"; }
  echo "the zip's zolk.exe under Wine: 10 random workspaces as the model builds them"
}

# The README's commands in the unpacked source archive, then a release made
# there: the same SOURCE_DATE_EPOCH, another folder, the same bytes.
check_source() {
  local dir=$scratch/source
  mkdir "$dir"
  tar -xzf "$release/zolk-$version-source.tar.gz" -C "$dir"
  [ ! -e "$dir/zolk-$version/.git" ] || fail "the source archive holds .git"
  local epoch
  epoch=$(tar -tvzf "$release/zolk-$version-source.tar.gz" --full-time zolk-$version/CMakeLists.txt |
          awk '{print $4 " " $5}')
  epoch=$(date -u -d "$epoch" +%s)
  (
    cd "$dir/zolk-$version"
    cmake --preset default >/dev/null
    stage "release: source archive: build" cmake --build --preset default
    stage "release: source archive: quick tests" ctest --preset quick
    stage "release: second release, from the source archive" \
      env SOURCE_DATE_EPOCH="$epoch" bash scripts/release.sh
  )
  if ! diff "$release/SHA256SUMS" "$dir/zolk-$version/build/release/SHA256SUMS"; then
    fail "the release made from the source archive differs from this one"
  fi
  echo "a second release, from the unpacked source archive, has the same SHA256SUMS"
}

case "$1" in
  package | tarball | zip | source) "check_$1" ;;
  *) echo "usage: check_release.sh [package|tarball|zip|source]" >&2; exit 2 ;;
esac
