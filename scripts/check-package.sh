#!/usr/bin/env bash
# Builds the Debian package and tries it as a new user would: in a pristine Debian 12 root
# (debootstrap; the root is cached, so a second run is quick) `apt-get install ./brevik_*.deb`
# pulls in every dependency, then brevikctl, devsim and brevik (offscreen, as a user whose
# home is empty) must run. lintian, desktop-file-validate and appstreamcli validate the
# package on the host. Run as root; slow the first time, so not part of the test suite.
#   BREVIK_CHECK_CACHE  where the pristine root is kept (default /var/cache/brevik-check)
#   BREVIK_MIRROR       Debian mirror (default http://deb.debian.org/debian)
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "check-package.sh: run as root (debootstrap and chroot)" >&2; exit 2; }

CACHE=${BREVIK_CHECK_CACHE:-/var/cache/brevik-check}
MIRROR=${BREVIK_MIRROR:-http://deb.debian.org/debian}
export DEBIAN_FRONTEND=noninteractive

tools=(debootstrap lintian desktop-file-utils appstream)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

results=()
failed=0
step() { # step NAME COMMAND...: runs it, records pass/fail, keeps going
  local name=$1; shift
  echo "== $name"
  if "$@"; then results+=("PASS  $name"); else results+=("FAIL  $name"); failed=1; fi
}

echo "== building the package"
deb=$(bash scripts/package.sh | tail -n 1)
echo "package: $deb"

# The pristine root, made once.
pristine=$CACHE/bookworm
if [ ! -x "$pristine/usr/bin/apt-get" ]; then
  echo "== debootstrap bookworm from $MIRROR into $pristine"
  mkdir -p "$CACHE"
  rm -rf "$pristine.tmp"
  debootstrap --variant=minbase bookworm "$pristine.tmp" "$MIRROR" >"$CACHE/debootstrap.log" 2>&1 \
    || { echo "debootstrap failed, see $CACHE/debootstrap.log:" >&2; tail -n 5 "$CACHE/debootstrap.log" >&2; exit 1; }
  mv "$pristine.tmp" "$pristine"
fi

# Each run works on a fresh copy, so the cached root stays pristine.
work=$(mktemp -d /var/tmp/brevik-check.XXXXXX)
root=$work/root
cleanup() {
  for m in "$root/dev/pts" "$root/dev" "$root/proc"; do
    mountpoint -q "$m" 2>/dev/null && umount -l "$m"
  done
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$pristine" "$root"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
debname=$(basename "$deb")
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

step "apt-get install ./$debname (pulls every dependency)" \
  in_root sh -c "apt-get update -qq && apt-get install -y -q --no-install-recommends ./tmp/$debname >/tmp/apt.log 2>&1 || { tail -n 20 /tmp/apt.log; exit 1; }; grep 'newly installed' /tmp/apt.log"
step "brevikctl --version" in_root brevikctl --version
step "devsim --help" in_root devsim --help

# A new user whose home is empty (no skeleton files).
in_root useradd --create-home --skel /nonexistent --shell /bin/sh operator1 2>/dev/null \
  || in_root useradd --shell /bin/sh operator1
in_root sh -c 'mkdir -p /home/operator1 && chown operator1: /home/operator1 && test -z "$(ls -A /home/operator1)"'
run_gui() {
  # Still running after five seconds (timeout's 124) is what a working program does.
  local rc=0
  in_root runuser -u operator1 -- env HOME=/home/operator1 QT_QPA_PLATFORM=offscreen \
    timeout 5 brevik || rc=$?
  [ "$rc" -eq 124 ] || { echo "brevik ended early with exit code $rc"; return 1; }
}
step "brevik offscreen for 5 s as a new user" run_gui
data=/home/operator1/.local/share/brevik
check_user_files() {
  ls -l "$root$data" "$root$data/Logs"
  test -f "$root$data/Config.ini" && test -s "$root$data/Logs/brevik.log" \
    && echo "--- $data/Logs/brevik.log (head)" && head -n 5 "$root$data/Logs/brevik.log"
}
step "~/.local/share/brevik holds Config.ini and Logs/brevik.log" check_user_files

# The package itself, on the host.
unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
step "lintian (no errors)" lintian --fail-on error --allow-root "$deb"
step "desktop-file-validate" desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
step "appstreamcli validate" appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.xml

echo
echo "== summary for $debname"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends Section Priority
printf '%s\n' "${results[@]}"
exit $failed
