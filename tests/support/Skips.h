#pragma once
// A case that this machine cannot run skips and says why. Where the whole
// suite is meant to run (CNC_TESTS_NO_SKIP set, as .ci/run sets it after
// installing every tool the tests use), the same case fails instead, so that
// nothing goes untested in silence. A case that a build leaves out by design
// (descriptor exhaustion under the sanitizers) stays a plain QSKIP.
#include <QtTest>

inline bool skipsAreFailures() {
    return !qEnvironmentVariableIsEmpty("CNC_TESTS_NO_SKIP");
}

// reason: a string literal.
#define SKIP_OR_FAIL(reason)                                                                       \
    do {                                                                                           \
        if (skipsAreFailures())                                                                    \
            QFAIL("CNC_TESTS_NO_SKIP is set, yet this case cannot run: " reason);                  \
        QSKIP(reason);                                                                             \
    } while (false)
