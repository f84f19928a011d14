# shellcheck shell=bash
# Runs the real program on a private Xvfb display and drives it through xdotool; sourced by
# the scripted game and by scripts/screenshot. The sourcing script sets vepra (the program),
# helper (e2ehelper), work (a directory of its own for logs and screenshots) and optionally
# platform, then calls start_session. The program is an X client of that display (platform
# x11, the default) or a Wayland client of weston running in it (platform wayland); x11.sh and
# wayland.sh hold what differs between the two.

platform=${platform:-x11}
# shellcheck source=x11.sh
source "$(dirname "${BASH_SOURCE[0]}")/$platform.sh"

# The display's size and depth; the sourcing script may set another before start_session.
xvfb_screen=1280x1024x24
# The title of the program's window; the sourcing script may name another.
title=${title:-Vepra}
# Seconds one step may take; generous for a loaded machine and sanitizer builds.
patience=${VEPRA_E2E_PATIENCE:-60}

xvfb_pid=
vepra_pid=
shot_count=0
window=
main=

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

# When a step fails, the screenshots and the program's output stay in the work directory;
# VEPRA_E2E_KEEP=1 keeps them after a success too.
end_session()
{
    local status=$?
    if [ -n "$vepra_pid" ]; then
        kill "$vepra_pid" 2>/dev/null || true
    fi
    end_platform
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
    fi
    wait 2>/dev/null || true
    if [ "$status" -ne 0 ]; then
        echo "Screenshots and program output are kept in $work" >&2
        # Without the lines of a Wayland protocol log, which stay in the file.
        if [ -f "$work/vepra.log" ]; then
            grep -v '^\[[0-9. ]*\] ' "$work/vepra.log" | sed 's/^/vepra: /' >&2 || true
        fi
    elif [ -z "${VEPRA_E2E_KEEP:-}" ]; then
        rm -rf "$work"
    fi
}

step()
{
    echo "-- $*"
}

# Runs a command until it succeeds; gives up after $patience seconds, and fails at once when
# the program under test has gone.
wait_until()
{
    local what=$1
    shift
    local deadline=$((SECONDS + patience))
    until "$@"; do
        if [ -n "$vepra_pid" ] && ! kill -0 "$vepra_pid" 2>/dev/null; then
            fail "vepra ended while waiting for $what"
        fi
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# What the last check saw, for the message when waiting for it times out.
last_seen=

poll()
{
    last_seen=
    wait_until "$@" || fail "timed out waiting for $1${last_seen:+; last seen: $last_seen}"
}

display_known()
{
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    grep -q '^[0-9]' "$work/display"
}

start_session()
{
    rm -rf "$work"
    mkdir -p "$work/shots"
    trap end_session EXIT

    # Xvfb picks a free display itself and reports its number.
    Xvfb -displayfd 3 -screen 0 "$xvfb_screen" -nolisten tcp -noreset \
        3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    poll "Xvfb's display number" display_known
    DISPLAY=:$(head -n 1 "$work/display")
    export DISPLAY

    # Nothing of a desktop session may reach the program: no platform theme with native
    # dialogs, no session's compositor.
    unset WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP \
        DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION
    # The file dialog keeps its state in QtProject.conf; that belongs to the run, not the home.
    mkdir -p "$work/config"
    export XDG_CONFIG_HOME=$work/config
    start_platform
}

# Starts the program with the given arguments and waits for its window.
launch()
{
    "$vepra" "$@" >>"$work/vepra.log" 2>&1 &
    vepra_pid=$!
    poll "the window titled $title" find_window "$title"
    main=$window
}

# Sets width, height, left and top from the main window's area on the screen, without any
# frame the program draws around it.
geometry()
{
    window_rect || return 1
    last_seen="window ${width}x$height"
}

has_size()
{
    geometry && [ "$width" -eq "$1" ] && [ "$height" -eq "$2" ]
}

has_width()
{
    geometry && [ "$width" -eq "$1" ]
}

key()
{
    focus "$main"
    xdotool key --clearmodifiers "$1"
}

dialog=
dialog_title=
# A completion popup may take the first Return, so it is repeated while the dialog stays; it
# is given a second to close first, so that no Return goes to the window under it.
dialog_accepted()
{
    window_gone "$dialog_title" && return 0
    sleep 1
    window_gone "$dialog_title" && return 0
    focus "$dialog"
    settle
    xdotool key Return
    return 1
}

# Opens a file dialog with a key, types a path into it and accepts it with Return.
answer_dialog()
{
    dialog_title=$2
    key "$1"
    poll "the dialog titled $dialog_title" find_window "$dialog_title"
    dialog=$window
    focus "$dialog"
    type_text "$dialog" "$3"
    settle
    xdotool key Return
    poll "the dialog $dialog_title to close" dialog_accepted
}

shot=
screenshot()
{
    shot_count=$((shot_count + 1))
    shot=$(printf '%s/shots/%02d-%s.png' "$work" "$shot_count" "${1// /-}")
    grab "$shot" 2>>"$work/import.log"
}

canvas_width=
canvas_height=
canvas_top=
canvas_below=
# Takes screenshots until one shows a covered canvas of the given size, and sets canvas_top
# and canvas_below to the heights of the window above and below it.
covered_canvas()
{
    local found
    screenshot "canvas" || return 1
    found=$("$helper" canvas "$shot" "$1" "$2" 2>&1) || {
        last_seen="$found in $shot"
        return 1
    }
    read -r canvas_top canvas_below <<<"$found"
    canvas_width=$1
    canvas_height=$2
}

# Whether the main window with its frame lies within the area LEFT TOP RIGHT BOTTOM.
frame_within()
{
    frame || return 1
    last_seen="frame $frame_left,$frame_top to $frame_right,$frame_bottom"
    [ "$frame_left" -ge "$1" ] && [ "$frame_top" -ge "$2" ] && [ "$frame_right" -le "$3" ] \
        && [ "$frame_bottom" -le "$4" ]
}

# Brings the main window into the area LEFT TOP RIGHT BOTTOM, to its top left corner, as the
# host drags it there when part of it lies outside.
bring_within()
{
    frame_within "$@" && return
    move_window $(($1 - frame_left)) $(($2 - frame_top))
    poll "the window within $1,$2 to $3,$4" frame_within "$@"
}

# Presses a mouse button over the centre of a tile.
press()
{
    local button=$1 mode=$2 column=$3 row=$4
    local w=$((canvas_width / mode)) h=$((canvas_height / mode))
    geometry || fail "no geometry for window $main"
    timeout 20 xdotool mousemove --sync $((left + column * w + w / 2)) \
        $((top + canvas_top + row * h + h / 2)) || fail "cannot move the pointer"
    xdotool click "$button"
    pointer_aside
}

more_drags()
{
    [ "$("${2:-drags}")" -gt "$1" ]
}

# Drags with the left button from X1,Y1 to X2,Y2 on the screen as a hand does, in steps: the
# first ones go past the distance that starts a drag, the last ones reach the goal, where the
# button is let go. As a hand does, it lets go and tries again where no drag began, which the
# full suite on fifteen cores met once in eight runs.
drag()
{
    local x1=$1 y1=$2 x2=$3 y2=$4 before ended step try
    before=$(drags)
    ended=$(drags_ended)
    for try in 1 2 3; do
        timeout 20 xdotool mousemove --sync "$x1" "$y1" || fail "cannot move the pointer"
        xdotool mousedown 1
        for step in 1 2 3; do
            timeout 20 xdotool mousemove --sync $((x1 + (x2 - x1) * step / 10)) \
                $((y1 + (y2 - y1) * step / 10)) || true
        done
        patience=$((patience / 3)) wait_until "the drag to start" more_drags "$before" && break
        [ "$try" -lt 3 ] || fail "timed out waiting for the drag to start, three times"
        xdotool mouseup 1
        pointer_aside
    done
    for step in 5 7 9 10; do
        timeout 20 xdotool mousemove --sync $((x1 + (x2 - x1) * step / 10)) \
            $((y1 + (y2 - y1) * step / 10)) || true
    done
    # A last move within the goal, which the window takes as where the drop goes.
    timeout 20 xdotool mousemove --sync "$x2" $((y2 + 2)) || true
    xdotool mouseup 1
    # Keys that come before the drop ends go to the drag, not to the window.
    poll "the drop to be taken" more_drags "$ended" drags_ended
    pointer_aside
}

# Waits for the program to end, looking once a round whether it still runs; false if it still
# does after $patience seconds.
wait_for_end()
{
    local deadline=$((SECONDS + patience))
    while kill -0 "$vepra_pid" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

expect_exit_status_zero()
{
    wait_for_end || fail "vepra still runs $patience seconds after $1"
    local status=0
    wait "$vepra_pid" || status=$?
    vepra_pid=
    [ "$status" -eq 0 ] || fail "$1 ended vepra with status $status"
}

# Plays a round in the game, which is up: loads the round's folder through the dialog and shows
# its pictures in the order of their numbers, the first with Ctrl+S and each next with Right.
# Once the window is as wide as a picture, runs the rest of the arguments, a command, with the
# picture's path, width and height added; Ctrl+Q ends the game after the last.
play_round()
{
    local round=$1 first=1 picture w h
    shift
    answer_dialog ctrl+d "Open directory" "$round/"
    # The pictures, whose names begin with their numbers, without the answer sheet.
    for picture in "$round"/[0-9]*; do
        read -r w h <<<"$(identify -format '%w %h' "$picture")"
        if [ "$first" ]; then
            key ctrl+s
            first=
        else
            key Right
        fi
        poll "the window to fit $(basename "$picture")" has_width "$w"
        "$@" "$picture" "$w" "$h"
    done
    key ctrl+q
    expect_exit_status_zero "Ctrl+Q"
}

finish()
{
    echo "PASS"
}

# The expected tile states as the helper prints them: rows from the top, separated by '/',
# 'C' for covered and 'O' for uncovered; the arguments list the uncovered tiles as
# column,row, or "all".
grid()
{
    local mode=$1
    shift
    local states='' i j cell open
    for ((j = 0; j < mode; ++j)); do
        [ "$j" -gt 0 ] && states+=/
        for ((i = 0; i < mode; ++i)); do
            cell=C
            for open in "$@"; do
                [ "$open" = all ] || [ "$open" = "$i,$j" ] && cell=O
            done
            states+=$cell
        done
    done
    echo "$states"
}

seen=
tiles_are()
{
    screenshot "$1" || return 1
    seen=$("$helper" tiles "$shot" "$2" "$canvas_top" "$canvas_width" "$canvas_height" "$3") \
        || return 1
    [ "$seen" = "$4" ]
}

# Waits until the canvas shows the picture with exactly the given tiles uncovered.
expect_tiles()
{
    local name=$1 picture=$2 mode=$3
    shift 3
    local expected
    expected=$(grid "$mode" "$@")
    wait_until "$name" tiles_are "$name" "$picture" "$mode" "$expected" \
        || fail "$name: expected tiles $expected, last screenshot $shot shows ${seen:-nothing}"
}
