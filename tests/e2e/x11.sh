# shellcheck shell=bash
# The program as an X client of the session's Xvfb display, with no window manager: what
# session.sh needs that depends on how the program is shown.

# Starts and quits in a row after the game.
quit_rounds=4

start_platform()
{
    export QT_QPA_PLATFORM=xcb
}

end_platform()
{
    :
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

# Without a window manager nobody hands out the focus, so every key is preceded by it.
focus()
{
    timeout 20 xdotool windowfocus --sync "$1" || fail "cannot focus window $1"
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

# What a window manager sends when the user clicks the window's close button.
close_window()
{
    "$helper" close "$main" || fail "cannot ask the window to close"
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
