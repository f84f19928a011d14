# shellcheck shell=bash
# The program as a Wayland client of weston, which runs as a window on the session's Xvfb
# display: xdotool types and clicks into weston's window, which hands the input on to its
# clients, and screenshots of the display show what weston composed. Where windows are, their
# titles and app ids come from weston's own account of its scene.

# Starts and quits in a row after the game: enough to catch a hang at exit that Qt's Wayland
# plug-in showed once in tens of quits.
quit_rounds=30

# The sourcing script may ask for weston's panel (top or bottom) and for outputs of other sizes
# before start_session; the outputs lie from left to right, each at the same place on the
# display as in weston's own space.
weston_panel=${weston_panel:-none}
[ -n "${weston_outputs+set}" ] || weston_outputs=(1200x960)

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
    [ "$(xdotool search --class '^weston' 2>/dev/null | wc -l)" -eq ${#weston_outputs[@]} ]
}

# The X window that shows weston's output X1, X2 and so on.
output_window()
{
    local id
    for id in $(xdotool search --class '^weston' 2>/dev/null); do
        if xwininfo -id "$id" | grep -q "\"Weston Compositor - $1\"\$"; then
            echo "$id"
            return
        fi
    done
    return 1
}

start_platform()
{
    # A socket path is short, so the runtime directory is not under the work directory.
    runtime=$(mktemp -d "${TMPDIR:-/tmp}/vepra-wayland.XXXXXX")
    export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=vepra
    # A plain background and, unless asked for, no panel, so that the scene holds the game's
    # windows alone; no screen lock and no on-screen keyboard popping up over a text field.
    # Without animations a closing dialog leaves the scene, and hands the keyboard back, at once.
    cat >"$work/weston.ini" <<INI
[core]
idle-time=0
[shell]
background-color=0xff203040
panel-position=$weston_panel
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
[input-method]
path=
INI
    local i
    for i in "${!weston_outputs[@]}"; do
        printf '[output]\nname=X%d\nmode=%s\n' $((i + 1)) "${weston_outputs[i]}" \
            >>"$work/weston.ini"
    done
    # --debug lets weston-debug read the scene graph.
    weston --backend=x11-backend.so --use-pixman --output-count=${#weston_outputs[@]} \
        --config="$work/weston.ini" --socket="$WAYLAND_DISPLAY" --debug \
        --log="$work/weston.log" >/dev/null 2>&1 &
    weston_pid=$!
    poll "weston's window and socket" weston_ready
    weston_window=$(output_window X1)
    # Each output's window starts at the display's top left corner.
    local x=0 window
    for ((i = 1; i < ${#weston_outputs[@]}; ++i)); do
        x=$((x + ${weston_outputs[i - 1]%x*}))
        window=$(output_window X$((i + 1))) || fail "weston shows no output X$((i + 1))"
        timeout 20 xdotool windowmove --sync "$window" "$x" 0 \
            || fail "cannot place weston's X$((i + 1))"
    done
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

# Runs an awk program over the program's protocol log (WAYLAND_DEBUG), with surface set to the
# window with the given surface id. Past the time stamp, which may hold spaces, and the name of
# the event queue, which newer libwayland (1.23 on Debian 13) prints, an event starts with its
# object and a request with "->"; that libwayland writes xdg_surface#19 for xdg_surface@19. A
# get_registry request starts a new connection: the program was started again. The awk program
# may ask whether every frame request of the program's has been answered (see settle), and be
# given variables as NAME=VALUE after it.
protocol_log()
{
    awk -v surface="wl_surface@$1" '
        function answered(callback) {
            for (callback in pending)
                return 0
            return 1
        }
        { sub(/^\[[ 0-9.]*\] */, ""); sub(/^\{[^}]*\} */, ""); gsub(/#/, "@") }
        /-> wl_display@1\.get_registry\(new id wl_registry@2\)/ { split("", pending) }
        $2 ~ /^wl_surface@[0-9]+\.frame\(new$/ {
            callback = $4
            sub(/\)$/, "", callback)
            owner = $2
            sub(/\..*/, "", owner)
            pending[callback] = owner
        }
        $1 ~ /^wl_callback@[0-9]+\.done\(/ {
            callback = $1
            sub(/\..*/, "", callback)
            delete pending[callback]
        }
        # A surface that goes takes its requests with it, unanswered.
        $2 ~ /^wl_surface@[0-9]+\.destroy\(\)$/ {
            owner = $2
            sub(/\..*/, "", owner)
            for (callback in pending)
                if (pending[callback] == owner)
                    delete pending[callback]
        }
        '"$2" "${@:3}" "$work/vepra.log"
}

# Qt's Wayland plug-in in Qt 6.4 (Debian 12) aborts the program, now and then, when a window
# closes just as weston answers the window's last frame request: its event thread and the
# closing both destroy the answer. A blinking caret asks for a frame twice a second, so a key
# that may close a window waits until every frame request of the program's is answered;
# weston answers within a frame.
settle()
{
    poll "the program to finish painting" protocol_log "" 'END { exit !answered() }'
}

# The number of key presses the program has been handed.
key_presses()
{
    protocol_log "" '$1 ~ /^wl_keyboard@[0-9]+\.key\(/ && $NF == "1)" { ++presses }
        END { print presses + 0 }'
}

# Whether the program was handed more than the given number of key presses, and the window with
# the given surface id painted after the last and finished painting (see type_text).
key_taken()
{
    protocol_log "$1" '
        $1 ~ /^wl_keyboard@[0-9]+\.key\(/ && $NF == "1)" { ++presses; painted = 0 }
        $2 == surface ".commit()" { painted = 1 }
        END { exit !(presses > before && painted && answered()) }' before="$2"
}

# Types the text into the window with the given surface id a key at a time. A completion popup
# under a text field takes the keyboard, and Qt shows it anew when the number of completions
# changes; weston hands a key to a popup that the program has already let go, and the key is
# lost, unless the program has taken the last key and painted its text first.
type_text()
{
    local i presses
    for ((i = 0; i < ${#2}; ++i)); do
        presses=$(key_presses)
        xdotool type "${2:i:1}"
        poll "the program to take the key '${2:i:1}'" key_taken "$1" "$presses"
    done
}

# How the program's protocol log (WAYLAND_DEBUG) tells the activation of the window with the
# given surface id: "active" once the last configure event from weston that it took on with
# ack_configure activated that window, and no other since; Qt lets a window's shortcuts act
# only from then on, a moment after weston has handed it the keyboard, as when a dialog over it
# closes. Otherwise "held" when the window has the keyboard but weston holds its activation
# back (see activate), "keyboard" when it has the keyboard, else "inactive".
activation()
{
    protocol_log "$1" '
        /-> wl_display@1\.get_registry\(new id wl_registry@2\)/ {
            split("", toplevel); split("", activates)
            mine = ""; active = ""; keyboard = ""; acked = 0; committed = 0
        }
        $2 ~ /^xdg_wm_base@[0-9]+\.get_xdg_surface\(/ {
            xdg = $4
            sub(/,$/, "", xdg)
            if (index($0, surface ")"))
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
            if (xdg == mine)
                acked = activates[name]
        }
        # Weston takes the window to be in the state it last committed on.
        $2 == surface ".commit()" { committed = acked }
        $1 ~ /^wl_keyboard@[0-9]+\.enter\(/ { keyboard = $2 }
        $1 ~ /^wl_keyboard@[0-9]+\.leave\(/ { keyboard = "" }
        $2 ~ /^xdg_toplevel@[0-9]+\.destroy\(/ && index($2, active ".") == 1 { active = "" }
        END {
            if (mine != "" && active != "" && active == toplevel[mine])
                print "active"
            else if (keyboard != surface ",")
                print "inactive"
            else if (committed && !acked)
                print "held"
            else
                print "keyboard"
        }'
}

window_active()
{
    [ "$(activation "$1")" = active ]
}

# Whether the main window has the keyboard and weston no longer holds its activation back.
main_painted()
{
    [ "$(activation "$main")" = keyboard ]
}

# Weston 10 tells a window that it is activated only where that differs from what the window
# last committed, not from what weston last told it. Qt takes on a configuration at once but
# commits only when it next paints. So a main window that painted once more after it was
# activated (the game's does when it opens on another output than the first and Qt moves it to
# that screen), and then took on its deactivation under a dialog without painting, gets the
# keyboard back when the dialog closes but is never told it is active, and clicking it leaves
# it so. The pointer over the first menu bar entry makes it paint; a click on its status bar
# then activates it, as weston now compares against the painted state. The pointer goes back
# to where it was.
activate()
{
    echo "weston holds back the activation of window $main: it paints, then is clicked"
    local back
    back=$(pointer_location)
    geometry || fail "window $main is not in weston's scene"
    # Where the pointer comes in from another output, weston has it enter there without a
    # motion, and Qt highlights an entry only on a motion.
    timeout 20 xdotool mousemove --sync $((left + 12)) $((top + 10)) \
        || fail "cannot move the pointer"
    timeout 20 xdotool mousemove --sync $((left + 20)) $((top + 10)) \
        || fail "cannot move the pointer"
    poll "window $main to paint under the pointer" main_painted
    timeout 20 xdotool mousemove --sync $((left + 40)) $((top + height - 8)) \
        || fail "cannot move the pointer"
    xdotool click 1
    pointer_back "$back"
}

# Whether the window is active, or else is the main window whose activation weston holds back.
active_or_held()
{
    [ "$1" = "$main" ] && [ "$(activation "$1")" = held ] && return 0
    window_active "$1"
}

# Keys reach weston's window, and weston gives them to the window it has activated: the one
# last shown or clicked. Weston's window keeps the X focus from the start: moving it again
# makes weston take the keyboard from its windows and, at times, not hand it back.
focus()
{
    if [ "$(xdotool getwindowfocus 2>/dev/null)" != "$weston_window" ]; then
        timeout 20 xdotool windowfocus --sync "$weston_window" || fail "cannot focus weston"
    fi
    poll "window $1 to be active" active_or_held "$1"
    if window_active "$1"; then
        has_keyboard "$1" || click_title_bar "$1"
        return
    fi
    activate
    poll "window $1 to be active" window_active "$1"
}

# Whether weston last handed the keyboard to the window with the given surface id.
has_keyboard()
{
    protocol_log "$1" '
        $1 ~ /^wl_keyboard@[0-9]+\.enter\(/ { keyboard = $2 }
        $1 ~ /^wl_keyboard@[0-9]+\.leave\(/ { keyboard = "" }
        END { exit keyboard != surface "," }'
}

# Weston 10 takes the keyboard from the window that a drag starts from and, after the drop,
# leaves it active but without the keyboard, until the window is clicked. The click goes to the
# title bar that Qt draws, where it changes nothing; the pointer goes back to where it was.
click_title_bar()
{
    echo "window $1 is active without the keyboard: its title bar is clicked"
    local line x1 y1 oy1 back
    line=$(scene_window "$1")
    [ -n "$line" ] || fail "window $1 is not in weston's scene"
    read -r x1 y1 _ _ <<<"$(cut -f 2 <<<"$line")"
    read -r _ oy1 _ _ <<<"$(cut -f 3 <<<"$line")"
    back=$(pointer_location)
    timeout 20 xdotool mousemove --sync $((output_left + x1 + 40)) \
        $((output_top + (y1 + oy1) / 2)) || fail "cannot move the pointer"
    xdotool click 1
    pointer_back "$back"
    poll "window $1 to have the keyboard" has_keyboard "$1"
}

grab()
{
    import -window root -crop "${width}x$height+$left+$top" +repage "$1"
}

# Where the pointer is, as "X Y".
pointer_location()
{
    local location
    location=$(xdotool getmouselocation | sed -n 's/^x:\([0-9]*\) y:\([0-9]*\) .*/\1 \2/p')
    [ -n "$location" ] || fail "cannot tell where the pointer is"
    echo "$location"
}

# Moves the pointer back to where pointer_location said it was.
pointer_back()
{
    local x y
    read -r x y <<<"$1"
    timeout 20 xdotool mousemove --sync "$x" "$y" || fail "cannot move the pointer back"
}

# Weston draws the pointer into its output and keeps it there when the pointer leaves its
# window, so it is parked in the output's last pixel (the first output's, where there are
# more), which weston never places a window on.
pointer_aside()
{
    timeout 20 xdotool mousemove --sync "$output_right" "$output_bottom" \
        || fail "cannot move the pointer aside"
}

# The first output's area: left, top, right and bottom.
screen_area()
{
    echo "$output_left $output_top $((output_right + 1)) $((output_bottom + 1))"
}

# Sets frame_left, frame_top, frame_right and frame_bottom to the edges of the main window
# with the title bar and borders that Qt draws around it.
frame()
{
    geometry || return 1
    local x1 y1 x2 y2
    read -r x1 y1 x2 y2 <<<"$(scene_window "$main" | cut -f 2)"
    [ -n "$y2" ] || return 1
    frame_left=$((output_left + x1))
    frame_top=$((output_top + y1))
    frame_right=$((output_left + x2))
    frame_bottom=$((output_top + y2))
}

# The number of drags the program has begun: weston carries them out.
drags()
{
    protocol_log "" '$2 ~ /^wl_data_device@[0-9]+\.start_drag\(/ { ++drags } END { print drags + 0 }'
}

# The number of drags the program has seen to their end: it lets go of what it offered.
drags_ended()
{
    protocol_log "" '$2 ~ /^wl_data_source@[0-9]+\.destroy\(/ { ++ended } END { print ended + 0 }'
}

# The number of times the program asked weston to move a window the pointer holds.
move_requests()
{
    protocol_log "" '$2 ~ /^xdg_toplevel@[0-9]+\.move\(/ { ++moves } END { print moves + 0 }'
}

more_move_requests()
{
    [ "$(move_requests)" -gt "$1" ]
}

# Moves the main window by DX, DY: the pointer drags it by the title bar that Qt draws, in two
# steps as a hand does, then goes back to where it was.
move_window()
{
    frame || fail "window $main is not in weston's scene"
    local x=$((frame_left + 40)) y=$((frame_top + 10)) back
    back=$(pointer_location)
    timeout 20 xdotool mousemove --sync "$x" "$y" || fail "cannot move the pointer"
    local moves
    moves=$(move_requests)
    xdotool mousedown 1
    # Weston moves the window only from the program's request, which must reach it while the
    # button is still down.
    poll "the program to ask weston to move its window" more_move_requests "$moves"
    # A move of no distance never syncs.
    timeout 20 xdotool mousemove --sync $((x + $1 / 2)) $((y + $2 / 2)) || true
    timeout 20 xdotool mousemove --sync $((x + $1)) $((y + $2)) || true
    xdotool mouseup 1
    pointer_back "$back"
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
