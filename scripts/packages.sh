# Sourced by the other scripts: reads packages.txt and installs from it.

# list_packages SECTION...
list_packages() {
  awk -v wanted=" $* " '/^\[/ { gsub(/[][]/, ""); on = index(wanted, " " $0 " "); next } on && /^[^#]/' packages.txt
}

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# install_packages SECTION...: installs the missing ones, without starting the services among them.
install_packages() {
  local installed missing
  # A name that an installed package provides counts as installed: Node.js from outside Debian carries its own npm
  # and conflicts with Debian's.
  installed=$(dpkg-query -W -f '${db:Status-Status} ${Package}, ${Provides}\n' | sed -n 's/^installed //p' |
    tr ',' '\n' | sed 's/ *(.*//; s/^ *//; /^$/d' | sort -u)
  missing=$(list_packages "$@" | sort -u | comm -23 - <(echo "$installed"))
  [ -n "$missing" ] || return 0

  echo "Installing:" $missing
  as_root apt-get update -qq
  as_root bash -ec '
    if [ ! -e /usr/sbin/policy-rc.d ]; then
      trap "rm /usr/sbin/policy-rc.d" EXIT
      printf "#!/bin/sh\nexit 101\n" >/usr/sbin/policy-rc.d
      chmod +x /usr/sbin/policy-rc.d
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"' - $missing
}
