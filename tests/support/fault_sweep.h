// One helper that tries every failure point of an operation.
//
// The operation runs against a fresh process once per failure point it meets: the Nth
// failable OS call fails, for N = 1, 2, ..., once transiently and once for good, until
// a run in which no fault fired.  `setup` builds the world and attaches; `check` judges
// each outcome (the result, and whether a fault fired).  After every run the process
// detaches, and nothing may be left open, locked, allocated or loaded.
#pragma once

#include <gtest/gtest.h>

#include "registry/discovery.h"
#include "support/fake_os.h"

namespace davora::testing {

template <typename Setup, typename Operation, typename Check>
void SweepFaults(Setup setup, Operation operation, Check check) {
    for (bool persistent : {false, true}) {
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE(::testing::Message() << "fault at failable call " << nth
                                              << (persistent ? ", persistent" : ", once"));
            FakeOs os;
            ModuleState state(os);
            setup(os, state);
            os.armFault(nth, persistent);
            auto result = operation(os, state);
            bool fired = os.faultHits() > 0;
            os.disarmFault();
            check(result, os, state, fired);
            ReleasePlugins(state);
            EXPECT_EQ(os.leaks(), "");
            if (!fired || ::testing::Test::HasFailure()) break;
            ASSERT_LT(nth, 100000) << "the operation never stops making OS calls";
        }
    }
}

}  // namespace davora::testing
