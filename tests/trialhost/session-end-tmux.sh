#!/bin/sh
# How a session at the prompt ends, in a real terminal: Ctrl-C in the middle
# of it, and Ctrl-D at the prompt. Either way the instance is detached (the
# log's destruction lines), the record is whole and replays; Ctrl-C ends
# with its own exit status, Ctrl-D as quit does. Also Ctrl-C in a scenario.
#   session-end-tmux.sh <wine-run.sh> <trialhost.exe> <work folder>
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/tmux-session.sh"

# The plug-in's destruction in the run's log: the poll thread stopped, the
# receiver given back, then the CI switched off.
destroyed() {
    log=$1/Logs/BDA_Kelvora.log
    [ -f "$log" ] || fail "no log in $1"
    tr -d '\r' <"$log" | awk '
        /KelvHWRC::StopPolling -$/ { stopped = 1 }
        stopped && /Z889HWRC::UnSelectAP -$/ { given = 1 }
        given && /CI_EnableCI \+, enable = 0$/ { off = 1 }
        END { exit !off }' || fail "the log of $1 lacks the destruction: $(tail -5 "$log")"
}
replays() {
    "$run" "$exe" --work "replay-$1" --scenario "$1" >"$1.out" 2>"$1.err" || {
        cat "$1.out" "$1.err"
        fail "the record $1 does not replay"
    }
    grep -q "scenario done" "$1.out" || fail "the replay of $1 did not run to its end"
}

# Ctrl-C with an enquiry on the screen: the session ends, detached.
start interrupted "'$run' '$exe' --work work-c --interactive --record interrupted.scn"
shows "trialhost>" 60
type_line "attach"
shows "remote control: yes (Z889 receiver)" 30
to_the_pin
keys C-c
wait_end
[ "$status" = 5 ] || fail "Ctrl-C ended the session with status $status, not 5"
shows "session interrupted (Ctrl-C): the instance was detached" 5
shows "BdaExt_DestroyInstance: instance destroyed" 5
destroyed work-c
# Whole: what came of the last action, then the note.
sed -n '/^choose 3$/,$p' interrupted.scn | grep -qx "expect enquiry length=4 blind=1" ||
    fail "the record lacks the last action's expectation: $(cat interrupted.scn)"
tail -1 interrupted.scn | grep -q "^# Interrupted here (Ctrl-C)" || fail "the record lacks its note: $(cat interrupted.scn)"
replays interrupted.scn

# Ctrl-D at the prompt: the end of the input, as quit. (The work folder's
# name shows that the console is told the output is UTF-8.)
start ended "'$run' '$exe' --work work-dü --interactive --record ended.scn"
shows "trialhost>" 60
shows 'work-dü\host.ini (logging on)' 5
type_line "attach"
shows "remote control: yes (Z889 receiver)" 30
type_line "key 04FB 06"
shows "host command: Mute" 10
keys C-d
wait_end
[ "$status" = 0 ] || fail "Ctrl-D ended the session with status $status, not 0"
shows "session ended (end of input)" 5
destroyed work-dü
grep -qx 'expect command "Mute"' ended.scn || fail "the record lacks the command: $(cat ended.scn)"
if screen | grep -q "not done"; then fail "Ctrl-D was taken for a line"; fi
replays ended.scn
# Ctrl-C in the middle of a scenario's wait: it stops there, detached.
start scenario "'$run' '$exe' --work work-s --scenario '$here/../../tools/trialhost/scenarios/watchdog.scn'"
shows "wait 17000" 60
keys C-c
wait_end
[ "$status" = 5 ] || fail "Ctrl-C ended the scenario with status $status, not 5"
shows "scenario interrupted (Ctrl-C): the instance was detached" 5
if screen | grep -qF "module answers"; then fail "the scenario went on behind Ctrl-C"; fi
destroyed work-s
echo "passed: Ctrl-C (status 5) in a session and in a scenario, Ctrl-D (status 0), each detached, the records replayed"
