#!/usr/bin/env bash
# Installs what building, running and testing Vantrel needs, from Debian packages.
# A no-op when everything is there. Run as root (or with sudo available).
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libmariadb-dev
          libxerces-c-dev xsltproc libxml2-utils mariadb-server mariadb-client
          libssl-dev)
# libxml2 reads a plain configuration file without starting Xerces-C, whose start
# was two thirds of a small web request; the programs link its archive, which
# needs liblzma's.
packages+=(libxml2-dev liblzma-dev)
# The web program: Apache with CGI and TLS for the private server, openssl for its
# certificate, and headless Chromium driven by Selenium for the browser tests.
packages+=(apache2 openssl chromium chromium-driver python3-selenium)
# The private Apache's limits per client address (connections at once, the rate a
# request must arrive at).
packages+=(libapache2-mod-qos)
# The mail transfer agent the web program hands its batches to (Exim's sendmail
# reads batch SMTP with -bS); tests run it with a private configuration only.
packages+=(exim4-daemon-light)
# GNU time: the benchmarks' peak memory (they run in the tests at a small size).
packages+=(time)
# faketime: tests that a form or log-in outlives its hours run the real program
# with its clock moved forward.
packages+=(faketime)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Package scripts start system-wide servers (apache2 on port 80, exim4 on port 25,
# mariadb) unless
# policy-rc.d says no; every server of ours is a private instance, so none may stay.
policy=/usr/sbin/policy-rc.d
made_policy=""
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  made_policy=1
fi
cleanup() { [ -z "$made_policy" ] || $sudo rm -f "$policy"; }
trap cleanup EXIT
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# The package may start a system-wide server; ours are private, so stop it.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet mariadb 2>/dev/null; then
  $sudo systemctl stop mariadb || true
fi
# The package enables mod_qos for the system's Apache too, which cannot load it
# (Debian's build needs libpcre.so.3 loaded first, as our configuration does): the
# system's configuration is left as it was.
if [[ " ${missing[*]} " == *" libapache2-mod-qos "* ]] && [ -e /etc/apache2/mods-enabled/qos.load ] &&
  command -v a2dismod >/dev/null 2>&1; then
  $sudo a2dismod -q qos >/dev/null 2>&1 || true
fi
# Should a system apache2 have started all the same (a policy file of someone else's
# that allows it), stop it: it would hold port 80 and serve the default site.
if [ -f /var/run/apache2/apache2.pid ] && command -v apache2ctl >/dev/null 2>&1; then
  $sudo apache2ctl -k stop >/dev/null 2>&1 || true
fi
# The same for a system exim4 daemon (port 25): mail is only ever handed to Exim
# as a program, never through a daemon of the machine's.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet exim4 2>/dev/null; then
  $sudo systemctl stop exim4 || true
fi
if [ -f /run/exim4/exim.pid ]; then
  $sudo kill "$(cat /run/exim4/exim.pid)" 2>/dev/null || true
fi
for port in 80 25; do
  if command -v ss >/dev/null 2>&1 && ss -ltnH "sport = :$port" 2>/dev/null | grep -q .; then
    echo "install-deps: warning: something listens on port $port after the install" >&2
  fi
done
