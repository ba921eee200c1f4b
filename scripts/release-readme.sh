#!/usr/bin/env bash
# Writes the README.txt of a release folder: for the person who downloads the
# release, what it is, how to start its installer on their system, where it
# installs to and where the installation's log goes. A release file of that
# name is never replaced: the note is then README-setup.txt.
#
#   scripts/release-readme.sh --linux|--windows INI_VALUE INSTALL_INI FOLDER
set -euo pipefail
me=release-readme
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

system=${1:?usage: release-readme.sh --linux|--windows INI_VALUE INSTALL_INI FOLDER}
ini_value=${2:?} ini=${3:?} folder=${4:?}
title=$(LC_ALL=C.UTF-8 "$ini_value" "$ini" install sTitle)
dest=$(LC_ALL=C.UTF-8 "$ini_value" "$ini" install sInstallDir)
name=$(basename "$folder")
# The archive's name: the folder's, without what marks the Windows folder.
archive=${name%-windows}
note=$folder/README.txt
[ ! -e "$note" ] || note=$folder/README-setup.txt
[ ! -e "$note" ] || die "$folder holds README.txt and README-setup.txt of its own; no room for the note"

case $system in
    --linux)
        cat >"$note" <<TEXT
$title

This folder installs the release. Nothing needs to be installed first: the
installer brings what it needs (its libraries and fonts) with it.

To start it on Linux
  - in a file manager: open this folder and double-click "setup"
    (choose "Run" if asked);
  - in a terminal, from the folder that holds the downloaded archive:
        tar -xJf $archive.tar.xz
        ./$archive/setup

The installer shows the release's notes and its destination folder
($dest); "Change folder" chooses another. "Install" unpacks the release there.
"Info" and "Description" show the release's texts.

Without a window (scripts, servers):
        ./setup --unattended --dest DIR
        ./setup --help

An installation keeps its log in ~/.local/state/vexn-installer/install.log
(\$XDG_STATE_HOME/vexn-installer when that is set); the closing box names it.
TEXT
        ;;
    --windows)
        # Windows' Notepad reads CRLF lines best.
        cat <<TEXT | sed 's/$/\r/' >"$note"
$title

This folder installs the release. Nothing needs to be installed first.

To start it on Windows
  1. Right-click the downloaded $archive.zip and choose "Extract All...",
     then open the extracted folder.
  2. Double-click setup.exe. If Windows SmartScreen warns about an unknown
     program, choose "More info", then "Run anyway".

The installer shows the release's notes and its destination folder
($dest); "Change folder" chooses another. "Install" unpacks the release there.
"Info" and "Description" show the release's texts.

Without a window (from a command prompt in this folder):
        setup.exe --unattended --dest DIR
        setup.exe --help

An installation keeps its log in %LOCALAPPDATA%\\vexn-installer\\install.log;
the closing box names it.
TEXT
        ;;
    *) die "say --linux or --windows" ;;
esac
chmod 0644 "$note"
echo "$me: $note"
