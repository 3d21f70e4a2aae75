#!/usr/bin/env bash
# The Debian packages (debian/): quillet and python3-quillet, built from a
# clean copy of the tree, so that this checkout gets no build-deb/ or
# debian/quillet/; lintian must report no error on either; then both .debs
# are unpacked into one throwaway root, where the installed ornifex runs the
# installed example and /usr/bin/python3 imports the installed module and
# runs it on the same example (the autopkgtests' own scripts), the installed
# workflow runs once when snakemake is there, and the man page must render
# without a warning. Skips when the Debian tools are missing (fails under CI,
# which installs them). Takes a minute
# or two, most of it the build and the suite that it runs again.
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/skip_or_fail.sh

for tool in dpkg-buildpackage dh dh_python3 lintian help2man man; do
    command -v "$tool" >/dev/null || skip_or_fail "$tool is not installed (see .ci/packages-debian.txt)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/quillet"
mkdir "$tree"

# The tree as git sees it: tracked files as they are in the working tree,
# plus new files that are not ignored; no build folders, no .git.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
        done |
        tar --null -T - -cf - | tar -xf - -C "$tree"
else
    tar --exclude=./.git --exclude='./build*' -cf - . | tar -xf - -C "$tree"
fi

start=$(date +%s)
if ! (cd "$tree" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
    tail -n 80 "$work/build.log"
    echo "FAIL: dpkg-buildpackage"; exit 1
fi
grep -E '^(100% tests passed|[0-9]+% tests passed)' "$work/build.log" || true
echo "package built in $(($(date +%s) - start)) s"
deb=$(echo "$work"/quillet_*_*.deb)
[ -f "$deb" ] || { echo "FAIL: no quillet_*.deb in $work"; ls "$work"; exit 1; }
pydeb=$(echo "$work"/python3-quillet_*_*.deb)
[ -f "$pydeb" ] || { echo "FAIL: no python3-quillet_*.deb in $work"; ls "$work"; exit 1; }

# Errors fail the step; the warnings and notes that README.md explains
# ("Install") are shown, not hidden.
lintian --fail-on error --display-info "$deb" "$pydeb"
echo "lintian: no error"

# dpkg refuses to install two packages that hold the same file.
files() { dpkg-deb -c "$1" | grep -v '^d' | sed -E 's/^([^ ]+ +){5}//; s/ -> .*//' | sort; }
shared=$(comm -12 <(files "$deb") <(files "$pydeb"))
[ -z "$shared" ] || { echo "FAIL: both packages hold:"; echo "$shared"; exit 1; }

root="$work/root"
dpkg -x "$deb" "$root"
dpkg -x "$pydeb" "$root"
ORNIFEX="$root/usr/bin/ornifex" QUILLET_EXAMPLE="$root/usr/share/quillet/example" \
    QUILLET_VERSION="$(dpkg-deb -f "$deb" Version)" sh "$tree/debian/tests/example-run"
# The native part must carry the name that Debian's python3 looks for first;
# a bare _quillet.so would be imported by any version and fail in all the others.
site="$root/usr/lib/python3/dist-packages"
suffix=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
[ -f "$site/quillet/_quillet$suffix" ] || {
    echo "FAIL: python3-quillet has no quillet/_quillet$suffix:"; dpkg-deb -c "$pydeb"; exit 1; }
PYTHONPATH="$site" PYTHONDONTWRITEBYTECODE=1 QUILLET_EXAMPLE="$root/usr/share/quillet/example" \
    QUILLET_VERSION="$(dpkg-deb -f "$pydeb" Version)" /usr/bin/python3 "$tree/debian/tests/python-example"
if command -v snakemake >/dev/null; then
    PATH="$root/usr/bin:$PATH" QUILLET_SHARE="$root/usr/share/quillet" sh "$tree/debian/tests/workflow"
elif [ "${CI:-}" = true ]; then
    echo "FAIL: the installed workflow: snakemake is not installed, and CI installs it"; exit 1
else
    echo "SKIP: the installed workflow (snakemake is not installed)"
fi

# The man page: it renders without a warning, and holds what --help and the
# include file give it.
page="$root/usr/share/man/man1/ornifex.1.gz"
[ -f "$page" ] || { echo "FAIL: no man page in the package"; exit 1; }
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/man.txt") || { echo "FAIL: man -l: $warnings"; exit 1; }
[ -z "$warnings" ] || { echo "FAIL: the man page renders with warnings:"; echo "$warnings"; exit 1; }
for part in "SYNOPSIS" "--maxorder N" "RESULT FILES" "paramters.txt" "corrected.gbff" "EXIT STATUS" "255"; do
    grep -qF -- "$part" "$work/man.txt" || { echo "FAIL: the rendered man page lacks '$part'"; exit 1; }
done
echo "man page: renders, $(wc -l <"$work/man.txt") lines"
