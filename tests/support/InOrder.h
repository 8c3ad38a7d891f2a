// A check that trace texts (or any texts) hold the expected ones in order,
// with anything else between them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace testsupport {

// Each of `expected` in `texts`, in this order.
inline testing::AssertionResult ContainsInOrder(const std::vector<std::string>& texts,
                                                const std::vector<std::string>& expected)
{
    auto at = texts.begin();
    for (const std::string& e : expected) {
        at = std::find(at, texts.end(), e);
        if (at == texts.end()) return testing::AssertionFailure() << "missing or out of order: \"" << e << "\"";
        ++at;
    }
    return testing::AssertionSuccess();
}

}  // namespace testsupport
