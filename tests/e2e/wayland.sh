# shellcheck shell=bash
# The program as a Wayland client of weston, which runs as a window on the session's Xvfb
# display: xdotool types and clicks into weston's window, which hands the input on to its
# clients, and screenshots of the display show what weston composed. Where windows are, their
# titles and app ids come from weston's own account of its scene.

# Starts and quits in a row after the game: enough to catch a hang at exit that Qt's Wayland
# plug-in showed once in tens of quits.
quit_rounds=30

weston_pid=
weston_window=
runtime=
# Where weston's output lies on the screen.
output_left=
output_top=
output_right=
output_bottom=

end_platform()
{
    if [ -n "$weston_pid" ]; then
        kill "$weston_pid" 2>/dev/null || true
    fi
    if [ -n "$runtime" ]; then
        rm -rf "$runtime"
    fi
}

weston_ready()
{
    kill -0 "$weston_pid" 2>/dev/null || fail "weston did not start: $(cat "$work/weston.log")"
    [ -S "$runtime/$WAYLAND_DISPLAY" ] || return 1
    weston_window=$(xdotool search --class '^weston' 2>/dev/null | head -n 1)
    [ -n "$weston_window" ]
}

start_platform()
{
    # A socket path is short, so the runtime directory is not under the work directory.
    runtime=$(mktemp -d "${TMPDIR:-/tmp}/vepra-wayland.XXXXXX")
    export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=vepra
    # A plain background and no panel, so that the scene holds the game's windows alone; no
    # screen lock and no on-screen keyboard popping up over a text field. Without animations
    # a closing dialog leaves the scene, and hands the keyboard back, at once.
    cat >"$work/weston.ini" <<'INI'
[core]
idle-time=0
[shell]
background-color=0xff203040
panel-position=none
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
[input-method]
path=
INI
    # --debug lets weston-debug read the scene graph.
    weston --backend=x11-backend.so --use-pixman --width=1200 --height=960 \
        --config="$work/weston.ini" --socket="$WAYLAND_DISPLAY" --debug \
        --log="$work/weston.log" >/dev/null 2>&1 &
    weston_pid=$!
    poll "weston's window and socket" weston_ready
    local info
    info=$(xwininfo -id "$weston_window")
    output_left=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    output_top=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    output_right=$((output_left + $(sed -n 's/^ *Width: *//p' <<<"$info") - 1))
    output_bottom=$((output_top + $(sed -n 's/^ *Height: *//p' <<<"$info") - 1))
    # Weston's X11 backend moves its pointer by the distance of each move of X's pointer, from
    # where that last entered weston's window. On a loaded machine it may miss the first entry
    # and its pointer then stays off X's for the whole run, weston drawing it over the canvas
    # and clicks landing beside their targets; an entry from outside puts the two together.
    timeout 20 xdotool mousemove --sync $((output_right + 1)) $((output_bottom + 1)) \
        || fail "cannot move the pointer out of weston's window"
    pointer_aside
    timeout 20 xdotool windowfocus --sync "$weston_window" || fail "cannot focus weston"
    export QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1
}

# One line per top-level window, topmost first: its surface id, the view's corners, the
# corners of its opaque area (the window without the decoration that Qt draws around it),
# its app id and its title, separated by tabs.
scene()
{
    timeout 20 env -u WAYLAND_DEBUG weston-debug scene-graph 2>/dev/null | awk '
        function corners(line) {
            gsub(/[^0-9]+/, " ", line)
            sub(/^ /, "", line)
            sub(/ $/, "", line)
            return line
        }
        /^\t*View .*role xdg_toplevel.*top-level window/ {
            if (id != "") print id "\t" view "\t" opaque "\t" app "\t" title
            id = $0; sub(/.*surface ID /, "", id); sub(/,.*/, "", id)
            title = $0; sub(/.*top-level window \047/, "", title); sub(/\047.*/, "", title)
            app = $0; sub(/.* of /, "", app); sub(/, 0x[0-9a-f]+\):$/, "", app)
            view = ""; opaque = ""
            next
        }
        /^\t*View / { if (id != "") print id "\t" view "\t" opaque "\t" app "\t" title; id = "" }
        id != "" && /position:/ { view = corners($0) }
        id != "" && /\[opaque:/ { opaque = corners($0) }
        END { if (id != "") print id "\t" view "\t" opaque "\t" app "\t" title }'
}

# Prints the scene's line for the window with the given surface id.
scene_window()
{
    scene | awk -F '\t' -v id="$1" '$1 == id' | head -n 1
}

find_window()
{
    window=$(scene | awk -F '\t' -v title="$1" '$5 == title { print $1 }' | head -n 1)
    [ -n "$window" ]
}

window_gone()
{
    ! find_window "$1"
}

window_rect()
{
    local line x1 y1 x2 y2
    line=$(scene_window "$main")
    [ -n "$line" ] || return 1
    read -r x1 y1 x2 y2 <<<"$(cut -f 3 <<<"$line")"
    [ -n "$y2" ] || return 1
    width=$((x2 - x1))
    height=$((y2 - y1))
    left=$((output_left + x1))
    top=$((output_top + y1))
}

# Whether the program has made the window with the given surface id its active window, as
# its protocol log (WAYLAND_DEBUG) tells: the last configure event from weston that it took on
# with ack_configure activated that window, and no other since. Qt lets a window's shortcuts
# act only from then on, a moment after weston has handed it the keyboard, as when a dialog
# over it closes.
window_active()
{
    awk -v surface="wl_surface@$1)" '
        # Past the time stamp, which may hold spaces, and the name of the event queue, which
        # newer libwayland (1.23 on Debian 13) prints, an event starts with its object and a
        # request with "->". That libwayland writes xdg_surface#19 for xdg_surface@19.
        { sub(/^\[[ 0-9.]*\] */, ""); sub(/^\{[^}]*\} */, ""); gsub(/#/, "@") }
        # A new connection: the program was started again.
        /-> wl_display@1\.get_registry\(new id wl_registry@2\)/ {
            split("", toplevel); split("", activates); mine = ""; active = ""
        }
        $2 ~ /^xdg_wm_base@[0-9]+\.get_xdg_surface\(/ {
            xdg = $4
            sub(/,$/, "", xdg)
            if (index($0, surface))
                mine = xdg
        }
        $2 ~ /^xdg_surface@[0-9]+\.get_toplevel\(/ {
            xdg = $2
            sub(/\..*/, "", xdg)
            toplevel[xdg] = $4
            sub(/\)$/, "", toplevel[xdg])
        }
        $1 ~ /^xdg_toplevel@[0-9]+\.configure\(/ {
            name = $1
            sub(/\..*/, "", name)
            activates[name] = $0 !~ /array\[0\]/
        }
        $2 ~ /^xdg_surface@[0-9]+\.ack_configure\(/ {
            xdg = $2
            sub(/\..*/, "", xdg)
            name = toplevel[xdg]
            if (activates[name])
                active = name
            else if (active == name)
                active = ""
        }
        $2 ~ /^xdg_toplevel@[0-9]+\.destroy\(/ && index($2, active ".") == 1 { active = "" }
        END { exit !(mine != "" && active != "" && active == toplevel[mine]) }' "$work/vepra.log"
}

# Keys reach weston's window, and weston gives them to the window it has activated: the one
# last shown or clicked. Weston's window keeps the X focus from the start: moving it again
# makes weston take the keyboard from its windows and, at times, not hand it back.
focus()
{
    if [ "$(xdotool getwindowfocus 2>/dev/null)" != "$weston_window" ]; then
        timeout 20 xdotool windowfocus --sync "$weston_window" || fail "cannot focus weston"
    fi
    poll "window $1 to be active" window_active "$1"
}

grab()
{
    import -window root -crop "${width}x$height+$left+$top" +repage "$1"
}

# Weston draws the pointer into its output and keeps it there when the pointer leaves its
# window, so it is parked in the output's last pixel, which weston never places a window on.
pointer_aside()
{
    timeout 20 xdotool mousemove --sync "$output_right" "$output_bottom" \
        || fail "cannot move the pointer aside"
}

# Clicks the close button at the right end of the title bar that Qt draws, as a user of a
# compositor without server-side decorations does.
close_window()
{
    local line y1 oy1 ox2 bar
    line=$(scene_window "$main")
    [ -n "$line" ] || fail "window $main is not in weston's scene"
    read -r _ y1 _ _ <<<"$(cut -f 2 <<<"$line")"
    read -r _ oy1 ox2 _ <<<"$(cut -f 3 <<<"$line")"
    bar=$((oy1 - y1))
    [ "$bar" -gt 0 ] || fail "window $main has no title bar: $line"
    # The button is about as wide as the bar is high.
    timeout 20 xdotool mousemove --sync $((output_left + ox2 - bar / 2)) \
        $((output_top + y1 + bar / 2)) || fail "cannot move the pointer"
    xdotool click 1
    pointer_aside
}

# Desktops match a Wayland window to the entry whose name, less .desktop, is its app id. The
# entry may be given as the template it is installed from, named as installed plus .in.
check_identity()
{
    local expected app
    expected=$(basename "$1" .in)
    expected=${expected%.desktop}
    app=$(scene_window "$main" | cut -f 4)
    [ "$app" = "$expected" ] || fail "weston knows the window as app id '$app', not '$expected'"
    echo "app id $app"
}
