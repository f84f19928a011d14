# shellcheck shell=bash
# The program as an X client of the session's Xvfb display: what session.sh needs that depends
# on how the program is shown. There is no window manager unless the sourcing script sets
# window_manager=openbox before start_session, or calls start_window_manager itself.

# Starts and quits in a row after the game.
quit_rounds=4

window_manager=${window_manager:-}
window_manager_pid=

window_manager_running()
{
    kill -0 "$window_manager_pid" 2>/dev/null \
        || fail "openbox did not start: $(cat "$work/openbox.log")"
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# Starts openbox, with the configuration file if one is given, and waits until it manages the
# display: from then on it frames, places and activates the windows as a desktop's does.
start_window_manager()
{
    openbox --sm-disable ${1:+--config-file "$1"} >"$work/openbox.log" 2>&1 &
    window_manager_pid=$!
    poll "the window manager" window_manager_running
}

start_platform()
{
    export QT_QPA_PLATFORM=xcb
    case $window_manager in
    '') ;;
    openbox) start_window_manager ;;
    *) fail "no such window manager here: $window_manager" ;;
    esac
}

end_platform()
{
    if [ -n "$window_manager_pid" ]; then
        kill "$window_manager_pid" 2>/dev/null || true
    fi
}

# Sets window to the visible window with the given title.
find_window()
{
    window=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$window" ]
}

window_gone()
{
    ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1
}

# Sets width, height, left and top from the main window's geometry on the screen.
window_rect()
{
    local info
    info=$(xwininfo -id "$main") || return 1
    width=$(sed -n 's/^ *Width: *//p' <<<"$info")
    height=$(sed -n 's/^ *Height: *//p' <<<"$info")
    left=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    top=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
}

# Every key is preceded by the focus: without a window manager nobody hands it out, with one
# it is asked for as a click on the window would.
focus()
{
    local how=windowfocus
    [ -z "$window_manager_pid" ] || how=windowactivate
    timeout 20 xdotool "$how" --sync "$1" || fail "cannot focus window $1"
}

# No X11 window has to finish painting before it closes.
settle()
{
    true
}

# Types the text into the window with the given id, which has the focus.
type_text()
{
    xdotool type --delay 10 "$2"
}

grab()
{
    import -window "$main" "$1"
}

# Screenshots of a window leave the pointer out.
pointer_aside()
{
    :
}

# The screen's area: left, top, right and bottom.
screen_area()
{
    local size=${xvfb_screen%x*}
    echo "0 0 ${size%x*} ${size#*x}"
}

# Whether a drag has begun on the display: Qt takes the selection that drags go by at the first
# and keeps it.
drags()
{
    [ "$("$helper" owner XdndSelection)" = 0 ] && echo 0 || echo 1
}

# The program takes a drop as the button comes up, before any key that follows.
drags_ended()
{
    drags
}

# Sets frame_left, frame_top, frame_right and frame_bottom to the edges of the main window
# with the frame the window manager draws around it.
frame()
{
    geometry || return 1
    local extents l r t b
    extents=$(xprop -id "$main" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ,)
    read -r l r t b <<<"$extents"
    [ -n "$b" ] || return 1
    frame_left=$((left - l))
    frame_top=$((top - t))
    frame_right=$((left + width + r))
    frame_bottom=$((top + height + b))
}

# Moves the main window by DX, DY, as the host drags it; the window manager may keep it from
# going all the way.
move_window()
{
    geometry || fail "no geometry for window $main"
    timeout 20 xdotool windowmove --sync "$main" $((left + $1)) $((top + $2)) || true
}

# A click on the close button of the window's title bar; without a window manager, what one
# sends when it is clicked.
close_window()
{
    if [ -z "$window_manager_pid" ]; then
        "$helper" close "$main" || fail "cannot ask the window to close"
        return
    fi
    frame || fail "no frame around window $main"
    local title_height=$((top - frame_top))
    [ "$title_height" -gt 4 ] || fail "window $main has no title bar"
    # The button is a square at the right end of the title bar, a little in from the edge.
    timeout 20 xdotool mousemove --sync $((frame_right - title_height / 2 - 2)) \
        $((frame_top + title_height / 2)) || fail "cannot move the pointer"
    xdotool click 1
}

# Desktops match a window to its entry by the class half of WM_CLASS and StartupWMClass.
check_identity()
{
    local expected class
    expected=$(sed -n 's/^StartupWMClass=//p' "$1")
    [ -n "$expected" ] || fail "$1 has no StartupWMClass"
    class=$(xprop -id "$main" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\(.*\)"$/\1/p')
    [ "$class" = "$expected" ] || fail "the window's class is '$class', the entry promises '$expected'"
    echo "window class $class"
}
