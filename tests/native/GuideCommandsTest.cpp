// The host developer's guide lists the 74 host command names with the keys of
// each remote control that send them; its table must say exactly what the
// plug-in's table and key maps do.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "remote/RemoteKeys.h"

namespace {

struct GuideRow {
    std::string number;
    std::string name;
    std::set<uint32_t> keys[2];  // by remote: 0x04FB, 0x05FA
};

// Codes are hexadecimal, split at commas; stoul skips the blank after a comma and accepts the 0x
// prefix, so "0x01, 0x1F" gives {1, 31}.
std::set<uint32_t> Keys(const std::string& cell)
{
    std::set<uint32_t> keys;
    // A lone dash means no key on that remote; it must return here, since stoul throws on text
    // without digits.
    if (cell == "-") return keys;
    std::istringstream in(cell);
    std::string code;
    while (std::getline(in, code, ',')) keys.insert(static_cast<uint32_t>(std::stoul(code, nullptr, 16)));
    return keys;
}

std::vector<GuideRow> GuideCommandRows()
{
    std::ifstream guide(KELVORA_GUIDE);
    // ASSERT_TRUE needs a void function; an unopened guide yields no rows, and the caller's count
    // check then stops the test.
    EXPECT_TRUE(guide.good()) << KELVORA_GUIDE;
    const std::regex row(R"(^\| (\d+) \| `([^`]+)` \| ([-0-9A-Fx, ]+) \| ([-0-9A-Fx, ]+) \|$)");
    std::vector<GuideRow> rows;
    std::string line;
    std::smatch m;
    while (std::getline(guide, line)) {
        if (!std::regex_match(line, m, row)) continue;
        rows.push_back({m[1], m[2], {Keys(m[3]), Keys(m[4])}});
    }
    return rows;
}

}  // namespace

TEST(GuideCommands, ListsTheProductsNamesAndKeysExactly)
{
    const std::vector<GuideRow> rows = GuideCommandRows();
    // Has to end the test on a mismatch, because the loop indexes HostCommandNames by row.
    ASSERT_EQ(kHostCommandCount, rows.size());
    const uint32_t remotes[2] = {0x04FB, 0x05FA};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(std::to_string(i), rows[i].number);
        EXPECT_EQ(std::string(HostCommandNames[i]), rows[i].name);
        for (int r = 0; r < 2; ++r)
            for (uint32_t code = 0; code <= 0xFF; ++code) {
                const char* sent = FindHostCommand(remotes[r], code);
                const bool sendsThis = sent != nullptr && rows[i].name == sent;
                // Works both ways for each code: a key the guide omits fails, and so does one
                // listed under the wrong command.
                EXPECT_EQ(sendsThis, rows[i].keys[r].count(code) == 1)
                    << "remote " << std::hex << remotes[r] << ", key " << code;
            }
    }
}
