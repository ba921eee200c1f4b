# Shell helpers the build scripts share; sourced, after `me` is set to the
# script's name for its messages.

die() { echo "$me: $*" >&2; exit 1; }

# The Debian source version behind an installed binary package.
source_version() {
    dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || die "$1 is not installed; run scripts/install-deps.sh"
}

# A short key of a build's options, for the name of its cache folder.
key() { printf '%s' "$*" | sha256sum | cut -c1-10; }

# fetch <package> <version> <dir>: Debian's source of package, unpacked (and
# verified) by apt-get source into dir once; prints the source folder.
fetch() {
    local pkg=$1 version=$2 dir=$3
    mkdir -p "$dir"
    if ! ls -d "$dir"/*/debian >/dev/null 2>&1; then
        command -v dpkg-source >/dev/null || die "dpkg-dev is missing (scripts/install-deps.sh)"
        (cd "$dir" && apt-get source -q "$pkg=$version" >/dev/null 2>"$dir/fetch.log") ||
            { cat "$dir/fetch.log" >&2; die "apt-get source $pkg=$version failed (deb-src lines: scripts/install-deps.sh)"; }
    fi
    dirname "$(ls -d "$dir"/*/debian | head -n 1)"
}

# non_free_sources <types> <file>: Debian's non-free component for this
# release, as a deb822 file of apt's sources ("deb" or "deb-src").
non_free_sources() {
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    ${SUDO:-} tee "$2" >/dev/null <<SRC
Types: $1
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: non-free
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
}
