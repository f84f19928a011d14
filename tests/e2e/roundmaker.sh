#!/usr/bin/env bash
# Makes rounds with the round maker's window, as a host does from the application menu or a file
# manager's "Open with": started from its menu entry on a folder of photos, the window shows
# them in the order of their names, the pointer drags the second before the first, Return
# prepares the round in the folder the window proposes, the round holds what the command line
# makes of the photos, in the new order, the close button ends the program, and the game plays
# the round's pictures in that order. Under X11 the broken photo is listed at the end, and Cancel in the middle
# of a long round leaves only whole pictures; Escape ends the program. PLATFORM x11 (the default)
# runs it under a window manager, wayland as a client of weston.
# Usage: roundmaker.sh VEPRA_PREPARE VEPRA HELPER DESKTOP_ENTRY WORKDIR [PLATFORM]. When a step
# fails, the screenshots and the program's output stay in WORKDIR.
set -euo pipefail

prepare=$1
game=$2
helper=$3
entry=$4
work=$5
platform=${6:-x11}
maker="Vepra Round Maker"
title=$maker
# shellcheck disable=SC2034 # read by x11.sh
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
    title=$maker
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

# The photos in the order the game is to show them, as indices of their colours.
order=()
played=0
# The game shows the next picture of the round: covered, then, at Return, whole, in the colour of
# the photo the host put in that place.
shows_photo()
{
    local picture=$1 w=$2 h=$3 expected=${order[played]}
    # shellcheck disable=SC2046 # the area's four numbers
    bring_within $(screen_area)
    poll "$(basename "$picture") covered" covered_canvas "$w" "$h"
    key Return
    poll "picture $((played + 1)) of the round whole, in colour $expected" shows_colour "$expected"
    played=$((played + 1))
}

shows_colour()
{
    local seen
    screenshot "picture $((played + 1))" || return 1
    seen=$("$helper" shown "$shot" "$canvas_top" "$canvas_width" "$canvas_height" \
        ${#order[@]} 2>&1) || {
        last_seen=$seen
        return 1
    }
    last_seen="colour $seen"
    [ "$seen" = "$1" ]
}

# Plays the round in the game, each picture in its place.
play_in_game()
{
    step "the game plays the round, each photo in its place: ${order[*]}"
    vepra=$game
    title=Vepra
    played=0
    launch
    play_round "$1" shows_photo
    [ "$played" -eq ${#order[@]} ] || fail "the game showed $played pictures, not ${#order[@]}"
}

# Whether the round holds the same pictures as the other, in any order.
same_pictures()
{
    last_seen="$(pictures_in "$1" 2>/dev/null | tr '\n' ' ')"
    [ "$(pictures_in "$1" 2>/dev/null | sort)" = "$(pictures_in "$2" | sort)" ]
}

# The pictures' names in the order of their numbers, without them, on one line.
names_in()
{
    pictures_in "$1" | cut -d ' ' -f 1 | tr '\n' ' '
}

# The colours of the thumbnails the window shows, in the order it shows them. A thumbnail the
# host holds selected shows tinted, and one scrolled out of sight not at all; the first two must
# be seen.
swatches=
grid_shows()
{
    geometry && screenshot "the photos" || return 1
    swatches=$("$helper" swatches "$shot" ${#order[@]}) || return 1
    local seen
    seen=$(cut -d ' ' -f 1 <<<"$swatches" | tr '\n' ' ')
    last_seen="colours $seen"
    [ "$(wc -l <<<"$swatches")" -ge 2 ] && [[ "$1 " == "$seen"* ]]
}

# Sets x, y and w to the centre and width of the thumbnail of the colour on the screen.
thumbnail()
{
    read -r _ x y w _ < <(awk -v colour="$1" '$1 == colour' <<<"$swatches")
    [ -n "$w" ] || fail "no thumbnail of colour $1 among $swatches"
    geometry || fail "no geometry for window $main"
    x=$((left + x))
    y=$((top + y))
}

start_session
echo "display $DISPLAY"

photos=$work/photos/quiz
mkdir -p "$photos"
"$helper" colour "$photos/IMG_1.jpg" 2400 1800 0
"$helper" colour "$photos/IMG_2.jpg" 1800 2400 1
"$helper" colour "$photos/IMG_3.png" 3000 1000 2
printf 'not a photo\n' >"$photos/IMG_4.jpg"
"$helper" colour "$photos/IMG_5.jpg" 900 600 3
order=(0 1 2 3)
round="$photos round"
expected=$work/command-line-round
"$prepare" "$photos" "$expected" >>"$work/command-line.log" 2>&1 || true

step "opened with the menu entry on a folder of photos, the window comes up"
open_with_entry "$photos"
check_identity "$entry"

step "the window shows the photos in their order; a drag puts the second before the first"
poll "the thumbnails in the order of the photos' names" grid_shows "${order[*]}"
thumbnail "${order[1]}"
from_x=$x from_y=$y
thumbnail "${order[0]}"
# On the left half of a thumbnail a drop goes before it.
drag "$from_x" "$from_y" $((x - w / 4)) "$y"
order=("${order[1]}" "${order[0]}" "${order[@]:2}")
# The dragged photo stays selected, and tinted, until Ctrl+Space lets it go.
key ctrl+space
poll "the thumbnails in the new order" grid_shows "${order[*]}"

step "Return prepares the round in the folder the window proposes beside the photos"
key Return
poll "the round of every readable photo, as the command line makes it" \
    same_pictures "$round" "$expected"
in_order=
for i in "${order[@]}"; do
    in_order+="$(sed -n "$((i + 1))p" <<<"$(pictures_in "$expected")" | cut -d ' ' -f 1) "
done
[ "$(names_in "$round")" = "$in_order" ] \
    || fail "the round holds $(names_in "$round"), the window showed $in_order"
if [ "$platform" = x11 ]; then
    poll "the window to list the broken photo with its reason" lists "^IMG_4\.jpg: .+"
fi
find_window "$title" || fail "the window closed at the end"

step "the round's pictures are whole and fitted to a size every grid divides"
all_whole "$round"
[ "$(pictures_in "$round" | wc -l)" -eq 4 ] || fail "the round holds $(pictures_in "$round")"
while read -r name width height; do
    if [ $((width % 24)) -ne 0 ] || [ $((height % 24)) -ne 0 ]; then
        fail "$name is ${width}x$height, which not every grid divides"
    fi
done < <(pictures_in "$round")

step "the close button ends the program with status 0"
close_window
expect_exit_status_zero "the close button"

play_in_game "$round"

if [ "$platform" = x11 ]; then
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
else
    step "opened again on the photos with their round beside them, the window comes up"
    open_with_entry "$photos"
fi

step "Escape ends the program with status 0"
key Escape
expect_exit_status_zero "Escape"

finish
