# Sourced by the test scripts. `skip_or_fail REASON` ends a test that cannot
# run here because a tool is missing: elsewhere it skips (prints "SKIP:
# REASON" and exits with SKIP_STATUS, 0 unless set; ctest's tests set 77).
# Under CI (CI=true), which installs every tool the tests use from
# .ci/packages-*.txt, a missing tool is an install line that was dropped,
# and the test fails (exit 1) instead of passing unseen.
skip_or_fail() {
    if [ "${CI:-}" = true ]; then
        echo "FAIL: $* (CI installs it: see .ci/packages-*.txt)"
        exit 1
    fi
    echo "SKIP: $*"
    exit "${SKIP_STATUS:-0}"
}
