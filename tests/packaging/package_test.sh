#!/usr/bin/env bash
# Usage: package_test.sh SOURCE_DIR BUILD_DIR. Leaves the packages in
# BUILD_DIR/packaging/packages and both unpacked in BUILD_DIR/packaging/unpacked.
set -uo pipefail
source_dir="$1"
build_dir="$2"
out="$build_dir/packaging/packages"
root="$build_dir/packaging/unpacked"
rm -rf "$out" "$root"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

SONAVELL_BUILD_DIR="$build_dir" "$source_dir/scripts/package" --no-build --out "$out" || {
  echo "FAIL: scripts/package failed" >&2
  exit 1
}
app="$(ls "$out"/sonavell_*.deb)"
devserver="$(ls "$out"/sonavell-devserver_*.deb)"

# Errors only: warnings are advice (lintian also notes that it runs as root).
errors="$(lintian --tag-display-limit 0 "$app" "$devserver" 2>&1 | grep '^E:')"
[[ -z "$errors" ]] || fail "lintian reports errors:
$errors"

# Dependencies come from the linked libraries.
app_depends="$(dpkg-deb -f "$app" Depends)"
devserver_depends="$(dpkg-deb -f "$devserver" Depends)"
[[ "$app_depends" == *libwebkit2gtk-4.1-0* && "$app_depends" == *libsdl2-2.0-0* ]] ||
  fail "sonavell does not depend on the libraries it links: $app_depends"
[[ "$devserver_depends" == *libsqlite3-0* && "$devserver_depends" != *libwebkit2gtk* ]] ||
  fail "sonavell-devserver's dependencies are not its own: $devserver_depends"

mkdir -p "$root"
dpkg-deb -x "$app" "$root"
dpkg-deb -x "$devserver" "$root"
share="$root/usr/share"
desktop-file-validate "$share/applications/sonavell.desktop" || fail "desktop-file-validate refuses sonavell.desktop"
appstreamcli validate --no-net "$share/metainfo/io.sonavell.Desktop.metainfo.xml" >/dev/null ||
  fail "appstreamcli refuses the metainfo: $(appstreamcli validate --no-net "$share/metainfo/io.sonavell.Desktop.metainfo.xml")"
for size in 16 24 32 48 64 128 256 512; do
  icon="$share/icons/hicolor/${size}x${size}/apps/sonavell.png"
  # PNG's signature, then the IHDR chunk's width and height.
  header="$(od -An -tx1 -N24 "$icon" 2>/dev/null | tr -d ' \n')"
  [[ "$header" == 89504e470d0a1a0a* && "$header" == *"$(printf '%08x%08x' "$size" "$size")" ]] ||
    fail "no ${size}x${size} PNG icon at $icon"
done
[[ -s "$share/icons/hicolor/scalable/apps/sonavell.svg" ]] || fail "no scalable icon"
for page in sonavell sonavell-devserver; do
  gzip -t "$share/man/man1/$page.1.gz" 2>/dev/null || fail "no manual page for $page"
  [[ -s "$share/doc/$page/copyright" ]] || fail "no copyright file in $page"
  gzip -t "$share/doc/$page/changelog.gz" 2>/dev/null || fail "no changelog in $page"
done

# The unpacked programs answer from the temporary root, with no display.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
version="$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" timeout 20 "$root/usr/bin/sonavell" --version 2>&1)" ||
  fail "sonavell --version failed: $version"
[[ "$version" == "sonavell $(dpkg-deb -f "$app" Version)" ]] || fail "sonavell --version answers: $version"
help="$(HOME="$home" timeout 20 "$root/usr/bin/sonavell-devserver" --help 2>&1)" || fail "sonavell-devserver --help failed: $help"
[[ "$help" == "usage: sonavell-devserver "* ]] || fail "sonavell-devserver --help answers: $help"

exit $((failures > 0))
