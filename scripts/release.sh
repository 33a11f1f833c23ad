#!/usr/bin/env bash
# Builds every release artifact of the current commit into build/release/:
#   zolk-<version>-windows-x64.zip   zolk.exe and zolk-inspect.exe, the README
#                                    and the man pages as HTML and as text,
#                                    LICENSE, and a demo workspace
#   zolk_<version>_amd64.deb         CPack's Debian package
#   zolk-<version>-linux-x64.tar.gz  the Linux programs and man pages
#   zolk-<version>-source.tar.gz     the sources, without .git
#   SHA256SUMS                       the checksums of these four
# The version is ZOLK_VERSION in CMakeLists.txt, read back from the built zolk.
#
# The programs are the presets' own builds: "default" (build/) for Linux,
# "windows" (build-windows/) for Windows; only the programs, the demo maker
# and the man pages are built, and a build that is up to date (CI's, after
# its tests) is used as it is.
#
# Two runs on one commit give the same bytes, in any folder: every time is
# SOURCE_DATE_EPOCH (the last commit's time unless it is set), archive
# entries are sorted, owned by root and rw-r--r-- or rwxr-xr-x, gzip stores
# no name or time, the programs are stripped, the builds keep their folders
# out of the programs, and the Windows programs carry no link time.
#
# Without .git (an unpacked source archive), SOURCE_DATE_EPOCH must be set
# (every file of the source archive has that time), and the source archive is
# made of the files here, less the build folders.
#
# Needs the MinGW-w64 cross compiler, pandoc, dpkg-dev (dpkg-shlibdeps for
# the package's dependencies), zip and git: bash scripts/deps.sh --ci
# installs them. docs/releasing.md tells the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage.sh
export LC_ALL=C TZ=UTC
umask 022

# Fixed modes (folders and programs rwxr-xr-x, the rest rw-r--r--) and times.
normalise() {
  find "$1" -type d -exec chmod 755 {} +
  find "$1" -type f -perm /111 -exec chmod 755 {} +
  find "$1" -type f ! -perm /111 -exec chmod 644 {} +
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}
# tar_gz PARENT NAME ARCHIVE: PARENT/NAME, sorted, owned by root.
tar_gz() {
  normalise "$1/$2"
  tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
      --mtime="@$SOURCE_DATE_EPOCH" -C "$1" -cf - "$2" | gzip -9n >"$3"
}
# Text for Windows: CRLF line ends.
crlf() {
  sed 's/\r$//; s/$/\r/' "$@"
}
# Markdown to a self-contained page or to plain text; straight quotes stay.
to_html() {
  pandoc -f markdown-smart -t html5 -s --self-contained --resource-path=. "$@"
}
to_text() {
  pandoc -f markdown-smart -t plain "$@"
}

man_pages=(zolk.1 zolk-inspect.1 zolk.scp.5)

windows_zip() {
  local name=zolk-$version-windows-x64
  local dir=$work/windows/$name
  mkdir -p "$dir/docs" "$dir/demo"
  cp build-windows/zolk.exe build-windows/zolk-inspect.exe "$dir/"
  to_html -M pagetitle="ZOLk $version" README.md -o "$dir/README.html"
  to_text README.md | crlf >"$dir/README.txt"
  crlf LICENSE >"$dir/LICENSE.txt"
  crlf packaging/THIRD-PARTY-NOTICES.txt >"$dir/THIRD-PARTY-NOTICES.txt"
  crlf /usr/share/doc/mingw-w64-x86-64-dev/copyright >"$dir/MINGW-W64-NOTICES.txt"
  local page
  for page in "${man_pages[@]}"; do
    local name_only=${page%.*} section=${page##*.}
    to_html -M title="$name_only($section)" -M subtitle="ZOLk $version" \
      "docs/man/$page.md" -o "$dir/docs/$name_only.html"
    to_text -s -M title="$name_only($section), ZOLk $version" "docs/man/$page.md" |
      crlf >"$dir/docs/$name_only.txt"
  done
  build/zolk-mkdemo "$dir/demo"
  sed "s/@VERSION@/$version/g" packaging/TRY-ME.txt | crlf >"$dir/demo/TRY-ME.txt"
  normalise "$dir"
  (cd "$work/windows" && find "$name" -print | sort | zip -X -9 -q -@ "$here/$out/$name.zip")
}

debian_package() {
  cpack --config build/CPackConfig.cmake -G DEB -B "$here/$work/deb" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    exit 1
  }
  mv "$work/deb/zolk_${version}_amd64.deb" "$out/"
}

linux_tarball() {
  local name=zolk-$version-linux-x64
  local dir=$work/linux/$name
  cmake --install build --prefix "$here/$dir" --strip >/dev/null
  gzip -9n "$dir"/share/man/man*/*
  mv "$dir/share/doc/zolk/README.md" "$dir/share/doc/zolk/LICENSE" \
    "$dir/share/doc/zolk/THIRD-PARTY-NOTICES.txt" "$dir/"
  rm -r "$dir/share/doc"
  tar_gz "$work/linux" "$name" "$out/$name.tar.gz"
}

source_archive() {
  local name=zolk-$version
  local dir=$work/source/$name
  mkdir -p "$dir"
  if [ "$from_git" = 1 ]; then
    git archive --format=tar HEAD | tar -xf - -C "$dir"
  else
    tar --exclude=./.git --exclude=./build --exclude='./build-*' --exclude=__pycache__ \
        -cf - . | tar -xf - -C "$dir"
  fi
  tar_gz "$work/source" "$name" "$out/$name-source.tar.gz"
}

# Each artifact is made by a process of its own ("release.sh windows_zip",
# ...), where any failing command ends it; the first call builds the
# programs and sets what they share.
if [ $# -gt 0 ]; then
  case "$1" in
    windows_zip | debian_package | linux_tarball | source_archive) "$1" ;;
    *)
      echo "usage: release.sh" >&2
      exit 2
      ;;
  esac
  exit 0
fi

missing=()
for tool in cmake:cmake pandoc:pandoc x86_64-w64-mingw32-g++:g++-mingw-w64-x86-64 \
            dpkg-shlibdeps:dpkg-dev zip:zip gzip:gzip sha256sum:coreutils; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "release.sh: missing packages: ${missing[*]} (bash scripts/deps.sh --ci installs them)" >&2
  exit 1
fi

# A release is made of a commit: the source archive holds the commit, and
# the programs must be built from just that.
here=$(pwd -P)
if [ "$(git rev-parse --show-toplevel 2>/dev/null || true)" = "$here" ]; then
  from_git=1
  if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release.sh: the work tree has changes that are not committed:" >&2
    git status --short --untracked-files=no >&2
    exit 1
  fi
  : "${SOURCE_DATE_EPOCH:=$(git log -1 --format=%ct)}"
else
  from_git=0
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "release.sh: no git history here; set SOURCE_DATE_EPOCH to the release's time" \
         "(the time of every file in its source archive; docs/releasing.md)" >&2
    exit 1
  fi
fi
export SOURCE_DATE_EPOCH

build_linux() {
  cmake --preset default >/dev/null &&
    cmake --build --preset default --target zolk zolk-inspect zolk-mkdemo man-pages
}
build_windows() {
  cmake --preset windows >/dev/null && cmake --build --preset windows --target zolk zolk-inspect
}
stage "release: Linux programs (build/)" build_linux
stage "release: Windows programs (build-windows/)" build_windows

version=$(build/zolk --version)
version=${version#zolk }
if ! [[ $version =~ ^[0-9][0-9a-z.]*$ ]]; then
  echo "release.sh: build/zolk --version gave no version: '$version'" >&2
  exit 1
fi

out=build/release
work=build/release-work
export here version from_git out work
rm -rf "$out" "$work"
mkdir -p "$out" "$work"
trap 'rm -rf "$work"' EXIT

stage "release: Windows zip" bash "$here/scripts/release.sh" windows_zip
stage "release: Debian package" bash "$here/scripts/release.sh" debian_package
stage "release: Linux tarball" bash "$here/scripts/release.sh" linux_tarball
stage "release: source archive" bash "$here/scripts/release.sh" source_archive
(cd "$out" && sha256sum -- zolk* >SHA256SUMS)

echo "Release $version (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH) in $out/:"
(cd "$out" && ls -l --time-style=+ | tail -n +2 | awk '{print "  " $NF " (" $5 " bytes)"}')
cat "$out/SHA256SUMS"
