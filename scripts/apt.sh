# Shared by the setup scripts (sourced, not run): Debian package installs, as root or
# through sudo.

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt_install PACKAGE...: installs the packages (PACKAGE:i386 adds the i386 architecture first).
apt_install() {
  echo "$(basename "$0" .sh): installing $*"
  export DEBIAN_FRONTEND=noninteractive
  case " $* " in
    *:i386\ *) dpkg --print-foreign-architectures | grep -qx i386 || sudo_if_needed dpkg --add-architecture i386 ;;
  esac
  sudo_if_needed apt-get update -q
  sudo_if_needed apt-get install -y -q --no-install-recommends "$@"
}
