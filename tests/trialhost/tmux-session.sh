# Helpers of the terminal tests: a tmux server of the test's own, its screen
# read, text waited for, lines typed. Sourced by a test run as
#   <test>.sh <wine-run.sh> <trialhost.exe> <work folder>
# it empties the work folder and goes into it.
run=$1
exe=$2
dir=$3
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
sock="$dir/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null || true' EXIT

screen() { tmux -S "$sock" capture-pane -p -J -S -3000 -t "t:$window"; }
fail() {
    echo "FAILED: $*"
    echo "--- the terminal:"
    screen || true
    exit 1
}
# Waits until the text is on the screen (seconds at most).
shows() {
    tries=0
    until screen | grep -qF -- "$1"; do
        tries=$((tries + 1))
        [ "$tries" -le $(($2 * 10)) ] || fail "not shown within $2 s: $1"
        sleep 0.1
    done
}
type_line() {
    tmux -S "$sock" send-keys -t "t:$window" -l -- "$1"
    tmux -S "$sock" send-keys -t "t:$window" Enter
}
keys() { tmux -S "$sock" send-keys -t "t:$window" "$@"; }
# Starts the command in a window of its own ($window), its exit status
# written to <window>.status.
start() {
    window=$1
    shift
    if tmux -S "$sock" has-session 2>/dev/null; then
        tmux -S "$sock" new-window -d -t t: -n "$window" "$*; echo \$? > $window.status; sleep 60"
    else
        tmux -S "$sock" new-session -d -s t -n "$window" -x 200 -y 60 "$*; echo \$? > $window.status; sleep 60"
    fi
}
# Waits for the window's command to end; its exit status is then in $status.
wait_end() {
    tries=0
    until [ -s "$window.status" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "the session did not end"
        sleep 0.1
    done
    status=$(cat "$window.status")
}
# In an attached session: the CI on, the module ready, the MMI opened and
# its PIN enquiry chosen.
to_the_pin() {
    type_line "ci on"
    shows "LaunchCIAPI(" 10
    type_line "module ready"
    shows "CI status: state 2 (module initialised)" 10
    type_line "mmi open"
    shows "|  3. Parental control" 10
    type_line "choose 3"
    shows "| The module asks for an answer of 4 characters. |" 10
}
