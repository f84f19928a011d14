#!/usr/bin/env bash
# Plays a game with the real program on a private Xvfb display, as a quiz host would: imports
# a directory through the dialog, starts, opens tiles with the mouse, clears, covers, changes
# the grid, steps to the next picture and quits; then starts it again and closes the window,
# and starts and quits it a number of times in a row, as x11.sh or wayland.sh says.
# PLATFORM x11 (the default) shows it as an X client, wayland as a Wayland client of weston.
# Usage: play.sh VEPRA HELPER DESKTOP_ENTRY WORKDIR [PLATFORM]. When a step fails, the
# screenshots and the program's output stay in WORKDIR.
set -euo pipefail

vepra=$1
helper=$2
entry=$3
work=$4
platform=${5:-x11}
# shellcheck source=session.sh
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"

start_session
echo "display $DISPLAY"

# Picture names sort in this order, so a directory import adds the JPEG first.
mkdir -p "$work/pictures"
first=$work/pictures/a-meadow.jpg
second=$work/pictures/b-harbour.png
"$helper" picture "$first" 643 487 0
"$helper" picture "$second" 517 389 2

step "the window appears at 800 by 600"
launch
poll "an 800 by 600 window" has_size 800 600

step "the window names itself as the desktop entry does, so desktops match the two"
check_identity "$entry"

step "Ctrl+D opens the directory dialog; typing the path and Return imports it"
answer_dialog ctrl+d "Open directory" "$work/pictures/"

step "Ctrl+S shows the first picture, covered, in a window fitted to it"
key ctrl+s
poll "the window to fit the first picture" has_width 640
poll "a covered 640 by 480 canvas" covered_canvas 640 480
geometry
fitted_height=$height
expect_tiles "covered" "$first" 8

step "mouse presses open the tile under the pointer and only that one"
press 1 8 2 1
expect_tiles "left press on C2" "$first" 8 2,1
press 3 8 6 3
expect_tiles "right press on G4" "$first" 8 2,1 6,3

step "Return shows the whole picture, Escape covers it again"
key Return
expect_tiles "cleared" "$first" 8 all
key Escape
expect_tiles "covered again" "$first" 8

step "the key 4 changes the grid and leaves the window as it is"
key 4
expect_tiles "4x4 grid" "$first" 4
has_size 640 "$fitted_height" || fail "the grid change resized the window"
press 1 4 3 3
expect_tiles "press on D4 of the 4x4 grid" "$first" 4 3,3

step "Right shows the next picture in a window fitted to it and to the 4x4 grid"
menu_height=$canvas_top
status_height=$canvas_below
key Right
poll "the window to fit the second picture" has_width 516
poll "a covered 516 by 388 canvas" covered_canvas 516 388
if [ "$canvas_top" -ne "$menu_height" ] || [ "$canvas_below" -ne "$status_height" ]; then
    fail "menu bar and status bar changed from $menu_height/$status_height" \
        "to $canvas_top/$canvas_below"
fi
poll "the window height to fit the second picture" \
    has_size 516 $((menu_height + 388 + status_height))
expect_tiles "second picture covered" "$second" 4
press 2 4 0 0
expect_tiles "middle press on A1 of the second picture" "$second" 4 0,0

step "Ctrl+Q ends the program with status 0"
key ctrl+q
expect_exit_status_zero "Ctrl+Q"

step "closing the window ends the program with status 0"
launch
poll "an 800 by 600 window" has_size 800 600
close_window
expect_exit_status_zero "closing the window"

step "started $quit_rounds times and quit by turns with Ctrl+Q and by closing, it ends each time"
for ((round = 1; round <= quit_rounds; ++round)); do
    launch
    poll "an 800 by 600 window" has_size 800 600
    if ((round % 2)); then
        key ctrl+q
        expect_exit_status_zero "Ctrl+Q in round $round"
    else
        close_window
        expect_exit_status_zero "closing the window in round $round"
    fi
done

finish
