# Installs the Debian packages the build and the tests need, only those that
# are missing; `apt-get update` runs once, and only when something is missing.
# Sourced by tools/test (install_deps: everything) and tools/demo
# (install_deps demo: only what the Linux build and the demo need).

# The Linux build of the programs and the sample tools (GoogleTest too: the
# build directory is the one tools/test uses, with its tests configured).
# libncurses-dev: the terminal library voceral reads terminfo through (libtinfo).
VOCERAL_DEMO_PACKAGES=(cmake make g++ libgtest-dev zlib1g-dev libxxhash-dev libncurses-dev)

VOCERAL_PACKAGES=(cmake make g++ libgtest-dev zlib1g-dev libxxhash-dev libncurses-dev tmux
  dpkg-dev clang libclang-rt-14-dev lintian clang-format clang-tidy strace
  # The Windows build: the cross compiler, zlib for it (its CRC-32; the seal
  # takes the header of libxxhash-dev above), GoogleTest's
  # sources (built by the cross build), Wine to run the programs and tests,
  # groff for the manuals as plain text, unzip to check the zip.
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 groff-base unzip
  # A mail tosser that reads and writes JAM bases, the peer of the JAM tests.
  crashmail
  # setfacl, for the store's test of a configuration with an access control list.
  acl)

install_deps() {
  local missing=() pkg wanted=("${VOCERAL_PACKAGES[@]}")
  if [ "${1:-}" = demo ]; then wanted=("${VOCERAL_DEMO_PACKAGES[@]}"); fi
  for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${missing[@]}"
  fi
}
