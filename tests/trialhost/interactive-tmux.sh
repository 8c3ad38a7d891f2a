#!/bin/sh
# The trial host's prompt in a real terminal: a person's session typed into
# tmux, read off its screen, and recorded; the record replays and passes;
# with one expectation changed it fails, naming that line.
#   interactive-tmux.sh <wine-run.sh> <trialhost.exe> <work folder>
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/tmux-session.sh"

start session "'$run' '$exe' --interactive --record session.scn"
shows "trialhost>" 60
type_line "attach"
shows "remote control: yes (Z889 receiver)" 30
type_line "help"
shows "expect nothing <ms>" 10
# A bad line is told, and the session goes on.
type_line "choose"
shows "not done: input:2: bad line \`choose\`: expected the number of a menu item" 10
type_line "key 04FB 06"
shows "host command: Mute" 10
to_the_pin
type_line "answer 1234"
shows "| PIN accepted" 10
# The blind answer is not shown on the screen (the typing aside).
shows 'AnswerEnquiry(slot 0, "****", 4 bytes)' 5
if screen | grep -qF '"1234"'; then fail "the blind answer is shown"; fi
type_line "quit"
wait_end
[ "$status" = 0 ] || fail "the session ended with status $status"
shows "recorded: session.scn" 5

grep -qx 'expect command "Mute"' session.scn || fail "the record lacks the command: $(cat session.scn)"
grep -qx 'expect enquiry length=4 blind=1' session.scn || fail "the record lacks the enquiry: $(cat session.scn)"
if grep -q '^choose$' session.scn; then fail "the bad line was recorded"; fi

# The record replays as a check and passes.
"$run" "$exe" --scenario session.scn >replay.out 2>replay.err || {
    cat replay.out replay.err
    fail "the record does not replay"
}
grep -q "scenario done" replay.out || fail "the replay did not run to its end"

# One expectation changed: the replay fails at that line, naming it.
line=$(grep -n 'expect command "Mute"' session.scn | cut -d: -f1)
sed 's/^expect command "Mute"$/expect command "VOL+"/' session.scn >edited.scn
status=0
"$run" "$exe" --scenario edited.scn >edited.out 2>edited.err || status=$?
[ "$status" = 1 ] || fail "the edited record ended with status $status, not 1"
grep -qF "line $line: expectation not met: expected command \"VOL+\", came command \"Mute\"" edited.err ||
    fail "the failure does not name line $line: $(cat edited.err)"
echo "passed: the session, its record ($(wc -l <session.scn) lines), the replay, and the edited replay failing at line $line"
