#!/bin/sh
# The heap check on a system that refuses setarch -R (a stand-in setarch
# that fails as a refusing container does): skipped, but failed under CI
# with its reason.
#   check-wine-heap-refused.sh <check-wine-heap.sh>
set -u
check=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/setarch" <<'STUB'
#!/bin/sh
echo "setarch: failed to set personality to x86_64: Operation not permitted" >&2
exit 1
STUB
chmod +x "$dir/setarch"

# No Wine is started on either path: the wrapper named does not exist.
env -u CI PATH="$dir:$PATH" "$check" "$dir/no-wrapper" >"$dir/out" 2>&1
rc=$?
if [ "$rc" != 77 ]; then
    echo "FAILED: without CI the check exits $rc, not 77 (skipped):"
    cat "$dir/out"
    exit 1
fi
env CI=true PATH="$dir:$PATH" "$check" "$dir/no-wrapper" >"$dir/out" 2>&1
rc=$?
if [ "$rc" != 1 ] || ! grep -q '^FAILED: this system refuses setarch -R' "$dir/out"; then
    echo "FAILED: under CI the check exits $rc, not 1 with its reason:"
    cat "$dir/out"
    exit 1
fi
echo "skipped without CI, failed under CI:"
cat "$dir/out"
