#!/usr/bin/env bash
# scripts/make-release.sh --windows --sign: the zip's setup.exe carries an
# Authenticode signature by the packager's certificate that osslsigncode
# verify accepts, time-stamped when asked, and the build's own setup.exe stays
# unsigned. The certificates are made here by openssl: a self-signed
# code-signing one in a PKCS#12 file with a password, and one for a time-stamp
# server that answers on this machine (openssl ts, behind a small HTTP server).
# The password reaches no command line and no output. Refused, with nothing
# packed: --sign without --windows, a certificate file that is missing or
# unreadable, a wrong password, a time-stamp server that does not answer.
#
#   windows_release_signed.sh SOURCE_DIR HOST_BUILD WINDOWS_BUILD TUNE CLIP
# Exits 77 (skipped) when the Windows build has no setup.exe yet, or
# osslsigncode, openssl or python3 is missing (scripts/install-deps.sh).
set -euo pipefail
source_dir=$1 host_build=$2 win_build=$3 tune=$4 clip=$5
if [ ! -f "$win_build/release/setup.exe" ]; then
    echo "SKIP  no setup.exe in $win_build/release (bash scripts/build-windows.sh)"
    exit 77
fi
for tool in osslsigncode openssl python3; do
    command -v $tool >/dev/null || { echo "SKIP  no $tool (bash scripts/install-deps.sh)"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/windows-release-signed.XXXXXX")
tsa_pid=""
trap '[ -z "$tsa_pid" ] || kill $tsa_pid 2>/dev/null; rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8
fail() {
    echo "FAIL  $*"
    exit 1
}

# --- the certificates ----------------------------------------------------------
password='Nordlicht-7Qx!secret'
keys=$work/keys
mkdir -p "$keys"
# cert NAME CN USAGE: a self-signed certificate and its key, NAME.pem and NAME.key.
cert() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" \
        -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
        -addext "extendedKeyUsage=critical,$3" \
        -keyout "$keys/$1.key" -out "$keys/$1.pem" 2>"$keys/$1.log" || { cat "$keys/$1.log"; fail "openssl req $1"; }
}
cert signer "Release Test Signer" codeSigning
openssl pkcs12 -export -inkey "$keys/signer.key" -in "$keys/signer.pem" -passout "pass:$password" \
    -out "$keys/signer.p12" || fail "openssl pkcs12 -export"
# The password file as an editor on Windows may leave it: a CRLF, a second line.
printf '%s\r\nnot the password\n' "$password" >"$keys/password.txt"
printf 'not-the-password\n' >"$keys/wrong.txt"

# A time-stamp server on this machine: each RFC 3161 request answered by
# openssl ts -reply, signed by a time-stamping certificate of its own.
cert tsa "Release Test TSA" timeStamping
echo 01 >"$keys/tsa.serial"
cat >"$keys/tsa.cnf" <<CNF
[tsa]
serial = $keys/tsa.serial
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha256, sha384, sha512, sha1
ess_cert_id_alg = sha256
CNF
cat >"$keys/tsa.py" <<'PY'
import http.server, subprocess, sys
keys = sys.argv[1]
class Tsa(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers['Content-Length']))
        reply = subprocess.run(['openssl', 'ts', '-reply', '-config', keys + '/tsa.cnf', '-section', 'tsa',
                                '-queryfile', '/dev/stdin', '-signer', keys + '/tsa.pem',
                                '-inkey', keys + '/tsa.key', '-out', '/dev/stdout'],
                               input=query, capture_output=True)
        self.send_response(200 if reply.returncode == 0 else 500)
        self.send_header('Content-Type', 'application/timestamp-reply')
        self.send_header('Content-Length', str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Tsa)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
python3 "$keys/tsa.py" "$keys" >"$keys/tsa.port" 2>"$keys/tsa.log" &
tsa_pid=$!
for _ in $(seq 50); do [ -s "$keys/tsa.port" ] && break; sleep 0.1; done
[ -s "$keys/tsa.port" ] || { cat "$keys/tsa.log"; fail "the time-stamp server did not start"; }
tsa_url=http://127.0.0.1:$(cat "$keys/tsa.port")/

# osslsigncode as make-release.sh finds it, through a shim that keeps each
# command line it was given (what ps would show) and runs the real one.
real_osslsigncode=$(command -v osslsigncode)
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nexec "%s" "$@"\n' "$work/argv.log" "$real_osslsigncode" \
    >"$work/bin/osslsigncode"
chmod +x "$work/bin/osslsigncode"
export PATH=$work/bin:$PATH

# --- the release -----------------------------------------------------------------
release=$work/release
mkdir -p "$work/files/docs" "$release"
echo "read me" >"$work/files/docs/readme.txt"
(cd "$work/files" && rar a -ma5 -idq -- "$release/game.rar" docs/readme.txt) || fail "rar could not pack the release"
cp "$tune" "$release/tune.mid"
cp "$clip" "$release/outro.avi"
printf 'About\r\n' >"$release/info.nfo"
printf 'Signed release\r\n' >"$release/file_id.diz"
printf '[install]\r\nsTitle=Signed Check\r\nsInstallDir=C:\\Games\\Signed\r\nnSpaceRequired=1\r\n%s\r\n' \
    'sRarFile=game.rar' >"$release/install.ini"
printf 'sDizFile=file_id.diz\r\nsNfoFile=info.nfo\r\nsMidiFile=tune.mid\r\nsAviFile=outro.avi\r\n' \
    >>"$release/install.ini"
build_exe_sum=$(sha256sum <"$win_build/release/setup.exe")

# release NAME OPTION...: make-release.sh of the release into out-NAME, with
# --no-build and the options given; its output in NAME.out, its status returned.
release() {
    local name=$1
    shift
    HOST_BUILD=$host_build bash "$source_dir/scripts/make-release.sh" --no-build --out "$work/out-$name" "$@" \
        "$release/install.ini" >"$work/$name.out" 2>&1
}
# verify EXE OPTION...: osslsigncode verify of EXE against the signer's
# certificate; its report in $work/verify.out.
verify() {
    local exe=$1
    shift
    "$real_osslsigncode" verify -CAfile "$keys/signer.pem" "$@" -in "$exe" >"$work/verify.out" 2>&1
}
no_password_shown() {
    ! grep -qF "$password" "$work/$1.out" || fail "$1: the output shows the password"
}

# --- refused -----------------------------------------------------------------------
# The certificate file unreadable to the user who runs the release: as root,
# the run drops to nobody, since root reads any file.
cp "$keys/signer.p12" "$keys/locked.p12"
chmod 000 "$keys/locked.p12"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || fail "setpriv (util-linux) is needed to run as another user"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chmod 755 "$work" "$keys" "$release"
fi
unreadable() {
    HOST_BUILD=$host_build "${as_user[@]}" bash "$source_dir/scripts/make-release.sh" --windows --no-build \
        --build "$win_build" --out "$work/out-unreadable" --sign "$keys/locked.p12" "$release/install.ini" \
        >"$work/unreadable.out" 2>&1
}

# name | the options | what the refusal says
refusals=(
    "not-windows|--sign $keys/signer.p12 --sign-password-file $keys/password.txt|--sign signs setup.exe, which only a Windows release has"
    "no-cert|--windows --build $win_build --sign $keys/missing.p12|no certificate file at $keys/missing.p12"
    "cert-folder|--windows --build $win_build --sign $keys|no certificate file at $keys"
    "unreadable||the certificate file $keys/locked.p12 cannot be read"
    "wrong-password|--windows --build $win_build --sign $keys/signer.p12 --sign-password-file $keys/wrong.txt|setup.exe could not be signed with $keys/signer.p12 (a wrong password"
    "no-password|--windows --build $win_build --sign $keys/signer.p12|setup.exe could not be signed with $keys/signer.p12"
    "no-password-file|--windows --build $win_build --sign $keys/signer.p12 --sign-password-file $keys/none.txt|no password file at $keys/none.txt"
    "password-without-sign|--windows --build $win_build --sign-password-file $keys/password.txt|--sign-password-file and --timestamp go with --sign"
    "tsa-down|--windows --build $win_build --sign $keys/signer.p12 --sign-password-file $keys/password.txt --timestamp http://127.0.0.1:1/|no time stamp came from http://127.0.0.1:1/"
)
for row in "${refusals[@]}"; do
    IFS='|' read -r name options says <<<"$row"
    status=0
    if [ "$name" = unreadable ]; then
        unreadable || status=$?
    else
        # shellcheck disable=SC2086  # the table's options, split at blanks
        release "$name" $options || status=$?
    fi
    [ $status -ne 0 ] || { cat "$work/$name.out"; fail "$name: the release was made"; }
    grep -qF -- "$says" "$work/$name.out" || { cat "$work/$name.out"; fail "$name: the refusal does not say: $says"; }
    no_password_shown "$name"
    [ -z "$(find "$work/out-$name" -name '*.zip' 2>/dev/null)" ] || fail "$name: a zip was made"
    echo "PASS  $name refused, nothing packed: $(grep -F -- "$says" "$work/$name.out" | head -n 1)"
done
# A signature that failed left the folder's setup.exe unsigned, not half-written.
verify "$work/out-wrong-password/Signed-Check-release-windows/setup.exe" &&
    fail "wrong-password: the folder's setup.exe is signed"
[ ! -e "$work/out-wrong-password/Signed-Check-release-windows/setup.exe.signed" ] ||
    fail "wrong-password: the half-signed setup.exe is left in the folder"
grep -q -- "-ts http://127.0.0.1:1/" "$work/argv.log" || fail "osslsigncode was not given the time-stamp server"

# --- signed ----------------------------------------------------------------------------
release signed --windows --build "$win_build" --sign "$keys/signer.p12" --sign-password-file "$keys/password.txt" ||
    { cat "$work/signed.out"; fail "the signed release was refused"; }
no_password_shown signed
grep -q '^The release would install cleanly\.' "$work/signed.out" ||
    { cat "$work/signed.out"; fail "the signed setup.exe was not checked under Wine"; }
zip=$work/out-signed/Signed-Check-release.zip
[ -f "$zip" ] || fail "no zip of the signed release: $(ls "$work/out-signed")"
mkdir "$work/unzipped"
(cd "$work/unzipped" && cmake -E tar xf "$zip") || fail "the zip does not unpack"
zipped=$(find "$work/unzipped" -name setup.exe)
[ -n "$zipped" ] || fail "the zip holds no setup.exe"
verify "$zipped" || { cat "$work/verify.out"; fail "the zip's setup.exe does not pass osslsigncode verify"; }
grep -q 'Signature verification: ok' "$work/verify.out" || { cat "$work/verify.out"; fail "verify said no ok"; }
grep -q 'Release Test Signer' "$work/verify.out" || { cat "$work/verify.out"; fail "the signer is not ours"; }
# Against the system's authorities alone, a self-signed signature is not trusted.
"$real_osslsigncode" verify -in "$zipped" >"$work/untrusted.out" 2>&1 &&
    fail "osslsigncode verify trusts a self-signed signature without its certificate: it shows nothing here"
[ "$(sha256sum <"$win_build/release/setup.exe")" = "$build_exe_sum" ] || fail "the build's own setup.exe was changed"
"$real_osslsigncode" verify -CAfile "$keys/signer.pem" -in "$win_build/release/setup.exe" >/dev/null 2>&1 &&
    fail "the build's setup.exe is signed"
echo "PASS  the zip's setup.exe is signed by the packager's certificate and passes osslsigncode verify"

release stamped --windows --build "$win_build" --no-archive --sign "$keys/signer.p12" \
    --sign-password-file "$keys/password.txt" --timestamp "$tsa_url" ||
    { cat "$work/stamped.out"; fail "the time-stamped release was refused"; }
verify "$work/out-stamped/Signed-Check-release-windows/setup.exe" -TSA-CAfile "$keys/tsa.pem" ||
    { cat "$work/verify.out"; fail "the time-stamped setup.exe does not pass osslsigncode verify"; }
grep -q 'Timestamp Server Signature verification: ok' "$work/verify.out" ||
    { cat "$work/verify.out"; fail "setup.exe carries no time stamp of the server"; }
echo "PASS  time-stamped by the server: $(grep -m 1 'Timestamp time' "$work/verify.out" | tr -s '\t ' ' ' | sed 's/^ //')"

# Every command line osslsigncode was given, as ps would show it.
! grep -qF "$password" "$work/argv.log" || fail "the password was on osslsigncode's command line"
grep -q -- '-readpass -' "$work/argv.log" || fail "osslsigncode was never given the password on its input"
echo "PASS  the password was on no command line and in no output"
