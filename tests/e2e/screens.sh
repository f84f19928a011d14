#!/usr/bin/env bash
# A host with a laptop and a projector: two screens of different sizes, each with a panel along
# its top edge. vepra-prepare makes a round for each screen by its name, with the pointer on the
# other one, for a screen that is not here by its resolution, and for where the game opens;
# each round, played in the real game on its screen, shows every picture whole and the status
# bar below the panel. A screen that is not there is refused with the list of those there are,
# and a refused call shows no window. PLATFORM x11 runs a window manager on two monitors of
# one X screen, wayland runs weston with two outputs and its own panel.
# Usage: screens.sh VEPRA PREPARE HELPER WORKDIR PLATFORM; a failing run keeps its screenshots
# and logs in WORKDIR.
set -euo pipefail

vepra=$1
prepare=$2
helper=$3
work=$4
platform=$5

sizes=(1280x720 1024x768)
lefts=(0 1280)
# As tall as weston's own panel, which the Wayland leg checks.
panel=32
# shellcheck disable=SC2034 # read by wayland.sh
weston_panel=top
# shellcheck disable=SC2034
weston_outputs=("${sizes[@]}")
# shellcheck source=session.sh
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"

# The two screens side by side.
xvfb_screen=2304x768x24
start_session
echo "display $DISPLAY"

# Whether weston's scene holds a panel along the top of each output, as high as assumed.
weston_panels()
{
    local expected='' i
    for i in 0 1; do
        expected+="X$((i + 1)) ${lefts[i]} 0 $((lefts[i] + ${sizes[i]%x*})) $panel"$'\n'
    done
    last_seen=$(timeout 20 env -u WAYLAND_DEBUG weston-debug scene-graph 2>/dev/null | awk '
        /^\t*View .*panel for output / {
            name = $0
            sub(/.*panel for output /, "", name)
            sub(/,.*/, "", name)
            next
        }
        name != "" && /position:/ { gsub(/[^0-9]+/, " "); $1 = $1; print name " " $0; name = "" }' \
        | sort)
    [ "$last_seen"$'\n' = "$expected" ]
}

if [ "$platform" = x11 ]; then
    names=(LEFT RIGHT)
    xrandr --setmonitor LEFT 1280/338x720/190+0+0 screen >/dev/null
    xrandr --setmonitor RIGHT 1024/270x768/203+1280+0 none >/dev/null
    for i in 0 1; do
        "$helper" panel "${lefts[i]}" 0 "${sizes[i]%x*}" "$panel" &
    done
    # New windows open on the monitor with the pointer, as on most desktops.
    cat >"$work/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <placement><policy>Smart</policy><center>yes</center><monitor>Mouse</monitor></placement>
</openbox_config>
XML
    start_window_manager "$work/openbox.xml"
else
    names=(X1 X2)
    poll "weston's panel along the top of each output, $panel pixels high" weston_panels
fi

pointer_on()
{
    timeout 20 xdotool mousemove --sync $((lefts[$1] + 200)) 300 || fail "cannot move the pointer"
}

mkdir -p "$work/photos"
"$helper" picture "$work/photos/IMG_1.jpg" 4000 3000 0
"$helper" picture "$work/photos/IMG_2.jpg" 3000 4000 1
"$helper" picture "$work/photos/IMG_3.jpg" 4000 1000 2

# Runs vepra-prepare with the arguments; sets prepared to its exit status and mapped to the
# windows it showed: on X11 those mapped on the display, on Wayland the xdg surfaces it asked
# weston for, without which nothing of it can show.
prepare_round()
{
    prepared=0
    if [ "$platform" = x11 ]; then
        mapped=$("$helper" mapped "$prepare" "$@" 2>>"$work/prepare.log") || prepared=$?
    else
        timeout $((patience * 3)) "$prepare" "$@" 2>"$work/protocol.log" || prepared=$?
        [ "$prepared" -ne 124 ] || fail "vepra-prepare $* still ran $((patience * 3)) seconds on"
        grep -v '^\[' "$work/protocol.log" >>"$work/prepare.log" || true
        mapped=$(grep -E 'xdg_wm_base[@#][0-9]+\.get_xdg_surface' "$work/protocol.log" || true)
    fi
}

step "a screen that is not there is refused with the list of screens, and shows no window"
: >"$work/prepare.log"
prepare_round --screen NOWHERE "$work/photos" "$work/refused"
[ "$prepared" -eq 2 ] || fail "an unknown screen ended vepra-prepare with $prepared"
[ -z "$mapped" ] || fail "the refused call showed windows: $mapped"
grep -q "there is no screen named 'NOWHERE'; the screens here are:" "$work/prepare.log" \
    || fail "no refusal: $(cat "$work/prepare.log")"
for i in 0 1; do
    grep -qx "  ${names[i]} ${sizes[i]}" "$work/prepare.log" \
        || fail "${names[i]} ${sizes[i]} is not listed: $(cat "$work/prepare.log")"
done
[ ! -e "$work/refused" ] || fail "the refused call made its target"

step "a target that is not empty is refused before any window shows"
mkdir -p "$work/full"
echo kept >"$work/full/notes.txt"
prepare_round --screen "${names[0]}" "$work/photos" "$work/full"
[ "$prepared" -eq 2 ] || fail "a full target ended vepra-prepare with $prepared"
[ -z "$mapped" ] || fail "the refused call showed windows: $mapped"

# Whether the whole window lies on screen I below its panel.
under_panel()
{
    frame || return 1
    last_seen="frame $frame_left,$frame_top to $frame_right,$frame_bottom"
    local size=${sizes[$1]}
    [ "$frame_left" -ge "${lefts[$1]}" ] && [ "$frame_top" -ge "$panel" ] \
        && [ "$frame_right" -le $((lefts[$1] + ${size%x*})) ] \
        && [ "$frame_bottom" -le "${size#*x}" ]
}

# Whether the window, with its frame, can lie on screen I below its panel.
fits_under_panel()
{
    frame || return 1
    last_seen="frame $((frame_right - frame_left))x$((frame_bottom - frame_top))"
    local size=${sizes[$1]}
    [ $((frame_right - frame_left)) -le "${size%x*}" ] \
        && [ $((frame_bottom - frame_top)) -le $((${size#*x} - panel)) ]
}

# Brings the window to the top left corner under the panel of screen I, as the host drags it
# there when the window manager has left part of it off the screen.
place()
{
    under_panel "$1" && return
    move_window $((lefts[$1] - frame_left)) $((panel - frame_top))
}

# Weston draws the pointer into its outputs, and the pointer's image reaches from the last
# pixel of one output into the next: it is parked in the last pixel of screen I, where weston
# places no window, while the game plays there.
park_pointer()
{
    timeout 20 xdotool mousemove --sync $((lefts[$1] + ${sizes[$1]%x*} - 1)) \
        $((${sizes[$1]#*x} - 1)) || fail "cannot move the pointer aside"
}

# Plays the round on screen I: every picture comes up whole under its tiles, with the menu bar
# above and the status bar below, and the window fits under the screen's panel.
play()
{
    local round=$1 screen=$2 first=1 picture w h
    pointer_on "$screen"
    launch
    [ "$platform" = x11 ] || park_pointer "$screen"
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
        poll "$(basename "$picture") with its frame to fit under the panel of ${names[screen]}" \
            fits_under_panel "$screen"
        place "$screen"
        poll "the window under the panel of ${names[screen]}" under_panel "$screen"
        poll "$(basename "$picture") whole, with the status bar below" covered_canvas "$w" "$h"
    done
    key ctrl+q
    expect_exit_status_zero "Ctrl+Q"
}

for i in 0 1; do
    other=$((1 - i))
    step "a round for ${names[i]} (${sizes[i]}), prepared with the pointer on ${names[other]}"
    pointer_on "$other"
    prepare_round --screen "${names[i]}" "$work/photos" "$work/round-$i"
    [ "$prepared" -eq 0 ] || fail "vepra-prepare ended with $prepared: $(cat "$work/prepare.log")"
    [ -n "$mapped" ] || fail "no window was shown to measure on"
    play "$work/round-$i" "$i"
done

step "a round for a screen that is not here, by its resolution ${sizes[1]}, played on ${names[1]}"
prepare_round --screen "${sizes[1]}" "$work/photos" "$work/round-resolution"
[ "$prepared" -eq 0 ] || fail "vepra-prepare ended with $prepared: $(cat "$work/prepare.log")"
[ -z "$mapped" ] || fail "a screen that is not here needs no window: $mapped"
play "$work/round-resolution" 1

step "a round with no options, for where the game opens: ${names[0]}, with the pointer on it"
pointer_on 0
prepare_round "$work/photos" "$work/round-default"
[ "$prepared" -eq 0 ] || fail "vepra-prepare ended with $prepared: $(cat "$work/prepare.log")"
play "$work/round-default" 0

finish
