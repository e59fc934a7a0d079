# Shared helpers of the project's scripts.

# Installs the Debian packages that are missing (as root, or through sudo).
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}" >&2
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# Installs the packages named PACKAGE for every COMMAND:PACKAGE pair whose
# command is missing.  Used for tools that may come from elsewhere than
# Debian's archive (a Node.js that bundles npm conflicts with Debian's npm).
ensure_commands() {
    local pair pkgs=()
    for pair in "$@"; do
        command -v "${pair%%:*}" >/dev/null 2>&1 || pkgs+=("${pair#*:}")
    done
    [ ${#pkgs[@]} -eq 0 ] || ensure_packages "${pkgs[@]}"
}

# What every build needs.
BUILD_PACKAGES=(g++ cmake make pkg-config libcli11-dev libuchardet-dev)
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev binutils python3 universal-ctags)
# The scale-out test of vcfview's batches: GNU parallel, and ssh to a private sshd.
TEST_PACKAGES+=(parallel openssh-server openssh-client procps rsync)

jobs() { nproc 2>/dev/null || echo 2; }
