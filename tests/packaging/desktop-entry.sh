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
# double quotes, with the backslash escapes inside quotes undone, and the field codes for files
# (%f, %F, %u, %U) standing alone replaced by the given files, the first or all of them; other
# field codes are dropped.
# Usage: split_exec VALUE [FILE...]
split_exec()
{
    local value=$1 word='' quoted=0 started=0 c next i
    shift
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
            c=${value:i:1}
            next=${value:i+1:1}
            if [ "$c" = % ]; then
                word+=% started=1
            elif [[ $c == [fFuU] ]] && ((!started)) && [[ -z $next || $next == ' ' ]]; then
                case $c in
                f | u) [ $# -eq 0 ] || words+=("$1") ;;
                *) words+=("$@") ;;
                esac
            fi
            ;;
        *) word+=$c started=1 ;;
        esac
    done
    ((started)) && words+=("$word")
    return 0
}

# Sets entry_command to the command of GROUP's Exec started on the given files, its program
# found on PATH as the desktop finds it, which must be the one installed in BINDIR (an absolute
# path).
# Usage: desktop_command FILE GROUP BINDIR [FILE...]
desktop_command()
{
    local found program
    split_exec "$(desktop_key "$1" "$2" Exec)" "${@:4}"
    [ ${#words[@]} -gt 0 ] || fail "[$2] of $1 has no Exec"
    program=${words[0]}
    found=$(PATH=$3:$PATH command -v "$program") || fail "$program is not on PATH"
    [ "$found" = "$3/$program" ] || fail "$program resolves to $found, not to $3"
    entry_command=("$found" "${words[@]:1}")
}
