# shellcheck shell=bash
# Reads a menu entry as a desktop does; sourced by the packaging checks, which define fail.

# Prints the value of KEY in GROUP, "Desktop Entry" or "Desktop Action ID".
# Usage: desktop_key FILE GROUP KEY
desktop_key()
{
    awk -v group="[$2]" -v key="$3=" '
        /^\[/ { inside = $0 == group; next }
        inside && index($0, key) == 1 { print substr($0, length(key) + 1); exit }
    ' "$1"
}

# Sets words to the arguments of an Exec value as a launcher splits them: at spaces outside
# double quotes, with the backslash escapes inside quotes undone, and without field codes,
# since the entry is started without files.
split_exec()
{
    local value=$1 word='' quoted=0 started=0 c i
    words=()
    for ((i = 0; i < ${#value}; ++i)); do
        c=${value:i:1}
        if ((quoted)); then
            case $c in
            '"') quoted=0 ;;
            '\') i=$((i + 1)) && word+=${value:i:1} ;;
            *) word+=$c ;;
            esac
            continue
        fi
        case $c in
        ' ')
            ((started)) && words+=("$word")
            word='' started=0
            ;;
        '"') quoted=1 started=1 ;;
        '%')
            i=$((i + 1))
            [ "${value:i:1}" = % ] && word+=% started=1
            ;;
        *) word+=$c started=1 ;;
        esac
    done
    ((started)) && words+=("$word")
    return 0
}

# Sets entry_command to the command of GROUP's Exec, its program found on PATH as the desktop
# finds it, which must be the one installed in BINDIR (an absolute path).
# Usage: desktop_command FILE GROUP BINDIR
desktop_command()
{
    local found program
    split_exec "$(desktop_key "$1" "$2" Exec)"
    [ ${#words[@]} -gt 0 ] || fail "[$2] of $1 has no Exec"
    program=${words[0]}
    found=$(PATH=$3:$PATH command -v "$program") || fail "$program is not on PATH"
    [ "$found" = "$3/$program" ] || fail "$program resolves to $found, not to $3"
    entry_command=("$found" "${words[@]:1}")
}
