#!/usr/bin/env bash
# Makes rounds with the round maker's window on a private Xvfb display with a window manager,
# as a host does from the application menu or a file manager's "Open with": started from its
# menu entry on a folder of photos, Return prepares the round in the folder the window
# proposes, the round is the one the command line makes, the broken photo is listed at the end
# and the close button ends the program; then Cancel in the middle of a long round leaves only
# whole pictures, and Escape ends the program.
# Usage: roundmaker.sh VEPRA_PREPARE HELPER DESKTOP_ENTRY WORKDIR. When a step fails, the
# screenshots and the program's output stay in WORKDIR.
set -euo pipefail

prepare=$1
helper=$2
entry=$3
work=$4
title="Vepra Round Maker"
window_manager=openbox
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=session.sh
source "$here/session.sh"
# shellcheck source=../packaging/desktop-entry.sh
source "$here/../packaging/desktop-entry.sh"

# Starts the program as the file manager does when the host opens the folder with the entry.
open_with_entry()
{
    desktop_command "$entry" "Desktop Entry" "$(cd "$(dirname "$prepare")" && pwd)" "$1"
    vepra=${entry_command[0]}
    launch "${entry_command[@]:1}"
}

# What the window shows in the text that has the focus, copied as the host copies it.
copied=
copy_focused_text()
{
    key ctrl+a
    key ctrl+c
    copied=$(timeout 10 xclip -out -selection clipboard 2>/dev/null) || return 1
    last_seen="the copied text '$copied'"
}

# The window lists a picture it did not prepare in a line that matches the expression.
lists()
{
    copy_focused_text && grep -Eq "$1" <<<"$copied"
}

# Every picture of the round is whole: its decoder reaches the end without a warning. The
# pictures' names begin with their numbers, the answer sheet's does not.
all_whole()
{
    local file
    for file in "$1"/[0-9]*; do
        convert -regard-warnings "$file" null: 2>>"$work/convert.log" || fail "$file is not whole"
    done
}

# The name without its number and the size of every picture in the folder, one a line: the
# window leaves no gap in the numbers for a photo it cannot use.
pictures_in()
{
    (cd "$1" && identify -format '%f %w %h\n' ./[0-9]*) | sed 's/^[0-9]*-//'
}

start_session
echo "display $DISPLAY"

photos=$work/photos/quiz
mkdir -p "$photos"
"$helper" picture "$photos/IMG_1.jpg" 2400 1800 1
"$helper" picture "$photos/IMG_2.jpg" 1800 2400 2
"$helper" picture "$photos/IMG_3.png" 3000 1000 3
printf 'not a photo\n' >"$photos/IMG_4.jpg"
"$helper" picture "$photos/IMG_5.jpg" 900 600 5
round="$photos round"

step "opened with the menu entry on a folder of photos, the window comes up"
open_with_entry "$photos"
check_identity "$entry"

step "Return prepares the round in the folder the window proposes beside the photos"
key Return
poll "the window to list the broken photo with its reason" lists "^IMG_4\.jpg: .+"
[ -d "$round" ] || fail "no round in $round"
find_window "$title" || fail "the window closed at the end"

step "the round holds every readable photo, fitted to the screen as the command line fits it"
expected=$work/command-line-round
"$prepare" "$photos" "$expected" >>"$work/command-line.log" 2>&1 || true
all_whole "$round"
[ "$(pictures_in "$round")" = "$(pictures_in "$expected")" ] \
    || fail "the window made $(pictures_in "$round"), the command line $(pictures_in "$expected")"
[ "$(pictures_in "$round" | wc -l)" -eq 4 ] || fail "the round holds $(pictures_in "$round")"
while read -r name width height; do
    if [ $((width % 24)) -ne 0 ] || [ $((height % 24)) -ne 0 ]; then
        fail "$name is ${width}x$height, which not every grid divides"
    fi
done < <(pictures_in "$round")

step "the close button ends the program with status 0"
close_window
expect_exit_status_zero "the close button"

step "Cancel in the middle of a long round stops it, leaving only whole pictures"
many=$work/photos/many
mkdir -p "$many"
# One large picture under many names: decoding each takes long enough to be stopped midway.
"$helper" picture "$many/IMG_1.png" 4000 3000 7
for i in $(seq 2 1200); do
    ln "$many/IMG_1.png" "$many/IMG_$i.png"
done
open_with_entry "$many"
key Return
poll "the first pictures of the round" compgen -G "$many round/*.jpg"
key alt+c
poll "the window to say in one line how many it did not prepare" \
    lists "^[0-9]+ pictures? not prepared: cancelled$"
count=$(find "$many round" -type f | wc -l)
[ "$count" -lt 1200 ] || fail "all 1200 pictures were prepared, Cancel stopped nothing"
all_whole "$many round"
[ "$(pictures_in "$many round" | wc -l)" -eq "$count" ] || fail "the round holds other files"
echo "$count of 1200 pictures prepared before Cancel"
find_window "$title" || fail "the window closed at Cancel"

step "Escape ends the program with status 0"
key Escape
expect_exit_status_zero "Escape"

finish
