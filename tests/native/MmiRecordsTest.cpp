// The records of the module's MMI objects, byte for byte at the contract's
// offsets, read from objects that lie in buffers ending right behind their
// last announced text (AddressSanitizer catches any read further).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ci/MmiRecords.h"

namespace {

// The fixed head ends with the menu flag at 17. Each text slot is 256 UTF-16 units, so 512 bytes:
// 18, 530, 1042, 1554. Fifty item slots end at 1554 + 50 x 512 = 27154, two bytes stay unused, and
// the four-byte count at 27156 closes the record at 27160.
constexpr size_t kMenuSize = 27160;
constexpr size_t kTitle = 18, kSubtitle = 530, kBottom = 1042, kItems = 1554, kItemCount = 27156;

// An object on the heap of exactly 8 + 256 x texts.size() bytes.
struct Object {
    std::unique_ptr<uint8_t[]> bytes;
    // The buffer starts zeroed, so a short text is followed by zeros while a full 256-byte one has
    // no terminator. A negative announced count stands for texts.size(); other values go into byte
    // 6 and may disagree with what the buffer holds.
    explicit Object(uint8_t type, const std::vector<std::string>& texts, int announced = -1, uint8_t param = 0)
        : bytes(new uint8_t[8 + 256 * texts.size()]())
    {
        bytes[0] = type;
        bytes[1] = param;
        bytes[6] = static_cast<uint8_t>(announced >= 0 ? announced : static_cast<int>(texts.size()));
        for (size_t i = 0; i < texts.size(); ++i)
            std::memcpy(&bytes[8 + 256 * i], texts[i].data(), std::min<size_t>(texts[i].size(), 256));
    }
};

struct Menu {
    // Filled with 0xEE rather than zero, so that a byte the builder left alone can be told from
    // one it cleared.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kMenuSize, 0xEE);

    std::u16string Text(size_t offset) const
    {
        std::u16string text;
        for (size_t i = 0; i < 256; ++i) {
            char16_t c;
            std::memcpy(&c, &bytes[offset + 2 * i], 2);
            if (c == 0) break;
            text.push_back(c);
        }
        return text;
    }
    // Copies the bytes out because an offset such as 4 for the double does not meet the type's
    // alignment.
    template <class T>
    T At(size_t offset) const
    {
        T v;
        std::memcpy(&v, &bytes[offset], sizeof(T));
        return v;
    }
};

Menu Build(const Object& object, ChannelTag tag = {})
{
    Menu m;
    BuildMmiMenuRecord(object.bytes.get(), tag, *reinterpret_cast<MmiMenuRecord*>(m.bytes.data()));
    return m;
}

TEST(NativeMmiMenuRecord, AMenuLandsAtTheContractsOffsets)
{
    const Menu m = Build(Object(2, {"Main menu", "Kelvora CAM", "Press OK", "Subscription", "Smart card"}),
                         ChannelTag{-2.5, 0x01020304, 0x7F});
    EXPECT_EQ(kMenuSize, m.At<uint32_t>(0));
    EXPECT_EQ(-2.5, m.At<double>(4));
    EXPECT_EQ(0x01020304u, m.At<uint32_t>(12));
    EXPECT_EQ(0x7F, m.At<uint8_t>(16));
    EXPECT_EQ(1, m.At<uint8_t>(17));
    EXPECT_EQ(u"Main menu", m.Text(kTitle));
    EXPECT_EQ(u"Kelvora CAM", m.Text(kSubtitle));
    EXPECT_EQ(u"Press OK", m.Text(kBottom));
    EXPECT_EQ(u"Subscription", m.Text(kItems));
    EXPECT_EQ(u"Smart card", m.Text(kItems + 512));
    EXPECT_EQ(2, m.At<int32_t>(kItemCount));
}

TEST(NativeMmiMenuRecord, AListIsMarkedAsNoMenu)
{
    const Menu m = Build(Object(3, {"List", "", "", "Line"}));
    EXPECT_EQ(0, m.At<uint8_t>(17));
    EXPECT_EQ(u"Line", m.Text(kItems));
    EXPECT_EQ(1, m.At<int32_t>(kItemCount));
}

// Fewer than three texts announced: the three headings are still read (the
// buffer holds them), and the count goes negative.
TEST(NativeMmiMenuRecord, ItemCountIsTheTextsLessThree)
{
    struct Case {
        int announced;
        int32_t itemCount;
    };
    // The object holds three texts in each case and only byte 6 changes; 0 - 3 must come out as a
    // signed -3.
    for (const Case c : {Case{3, 0}, Case{2, -1}, Case{0, -3}}) {
        SCOPED_TRACE(c.announced);
        const Menu m = Build(Object(2, {"Title", "Sub", "Bottom"}, c.announced));
        EXPECT_EQ(c.itemCount, m.At<int32_t>(kItemCount));
        EXPECT_EQ(u"Title", m.Text(kTitle));
        EXPECT_EQ(u"Sub", m.Text(kSubtitle));
        EXPECT_EQ(u"Bottom", m.Text(kBottom));
        // No item slot was written.
        EXPECT_EQ(0xEE, m.bytes[kItems]);
    }
}

TEST(NativeMmiMenuRecord, TextsWidenByteForByteAndAFullTextHasNoTerminator)
{
    std::string high;
    for (int b = 0x80; b <= 0xFF; ++b) high.push_back(static_cast<char>(b));
    const std::string full(256, 'x');
    // The high bytes start at 0x80, where a sign-extending copy would go wrong: 0xE9 has to become
    // U+00E9, not U+FFE9.
    const Menu m = Build(Object(2, {full, high, "", "a\xE9z"}));
    const std::u16string title = [&] {
        std::u16string t;
        for (size_t i = 0; i < 256; ++i) t.push_back(m.At<char16_t>(kTitle + 2 * i));
        return t;
    }();
    EXPECT_EQ(std::u16string(256, u'x'), title);
    // The subtitle's slot follows right behind; the title ran to its end.
    const std::u16string sub = m.Text(kSubtitle);
    ASSERT_EQ(128u, sub.size());
    for (size_t i = 0; i < sub.size(); ++i) EXPECT_EQ(0x80 + i, sub[i]);
    EXPECT_EQ(0, m.At<char16_t>(kSubtitle + 2 * 128));
    EXPECT_EQ(u"", m.Text(kBottom));
    EXPECT_EQ(u"a\u00E9z", m.Text(kItems));
}

// An object that claims more texts than the record can show: fifty items,
// counted as fifty, and nothing read behind the 53rd text.
TEST(NativeMmiMenuRecord, MoreThanFiftyItemsAreCutAtFifty)
{
    std::vector<std::string> texts = {"T", "S", "B"};
    for (int i = 0; i < 50; ++i) texts.push_back("item " + std::to_string(i));
    // 53 texts are the most that fit: 53 - 3 = 50 items. 54 and 255 claim more than the buffer of
    // 8 + 256 x 53 = 13576 bytes holds, so the count has to be limited before the texts are read.
    for (int announced : {53, 54, 255}) {
        SCOPED_TRACE(announced);
        const Menu m = Build(Object(2, texts, announced));
        EXPECT_EQ(50, m.At<int32_t>(kItemCount));
        EXPECT_EQ(u"item 0", m.Text(kItems));
        EXPECT_EQ(u"item 49", m.Text(kItems + 49 * 512));
        // Offset 27154 is the first byte behind the fiftieth slot, so a 51st item would have
        // overwritten it.
        EXPECT_EQ(0xEE, m.bytes[27154]);
    }
    // The byte count keeps the same limits: at most 53 texts, and at least the three headings even
    // when only one is announced, 8 + 256 x 3 = 776.
    EXPECT_EQ(8u + 256 * 53, MmiMenuObjectBytesRead(255));
    EXPECT_EQ(8u + 256 * 3, MmiMenuObjectBytesRead(1));
    EXPECT_EQ(8u + 256 * 7, MmiMenuObjectBytesRead(7));
}

TEST(NativeMmiEnquiryRecord, ParamAnswerLengthAndBlindFromTheHead)
{
    struct Case {
        uint8_t byte6;
        uint8_t blind;
    };
    // Blind is the top bit of byte 6 alone: 0x7F has each lower bit set and still gives 0.
    for (const Case c : {Case{0x80, 1}, Case{0x7F, 0}, Case{0xFF, 1}, Case{0x00, 0}}) {
        std::unique_ptr<uint8_t[]> object(new uint8_t[8]{5, 0xA7, 1, 2, 3, 4, c.byte6, 0xC8});
        std::vector<uint8_t> r(32, 0xEE);
        BuildMmiEnquiryRecord(object.get(), ChannelTag{1.0, 77, 9}, *reinterpret_cast<MmiEnquiryRecord*>(r.data()));
        uint32_t u;
        std::memcpy(&u, &r[0], 4);
        EXPECT_EQ(32u, u);
        double d;
        std::memcpy(&d, &r[4], 8);
        EXPECT_EQ(1.0, d);
        std::memcpy(&u, &r[12], 4);
        EXPECT_EQ(77u, u);
        EXPECT_EQ(9, r[16]);
        std::memcpy(&u, &r[20], 4);
        EXPECT_EQ(0xA7u, u);
        std::memcpy(&u, &r[24], 4);
        EXPECT_EQ(0xC8u, u);
        EXPECT_EQ(c.blind, r[28]);
    }
}

TEST(NativeMmiSavedMenu, PresentWhenAnyOfBytesNineToSixteenIsSet)
{
    // One byte is set at a time in a zeroed record, which pins both edges: 8 and 17 do not count,
    // 9 and 16 do.
    for (size_t at = 0; at < 20; ++at) {
        std::vector<uint8_t> r(kMenuSize, 0);
        r[at] = 1;
        EXPECT_EQ(at >= 9 && at <= 16, MmiSavedMenuPresent(*reinterpret_cast<const MmiMenuRecord*>(r.data())))
            << "byte " << at;
    }
}

TEST(NativeMmiAnswer, NarrowsUnitByUnit)
{
    struct Case {
        std::u16string answer;
        std::vector<uint8_t> bytes;
    };
    // Units up to 0xFF keep their value and larger ones become a question mark. Conversion goes by
    // units, not characters, so the surrogate pair gives two.
    const Case cases[] = {
        {u"1234", {'1', '2', '3', '4'}},
        {u"\u00FF\u0080a", {0xFF, 0x80, 'a'}},
        {u"a\u20ACb\U0001F600c", {'a', '?', 'b', '?', '?', 'c'}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        uint8_t buffer[2048];
        const size_t n = NarrowMmiAnswer(c.answer.c_str(), buffer);
        EXPECT_EQ(c.bytes, std::vector<uint8_t>(buffer, buffer + n));
    }
    uint8_t buffer[2048];
    EXPECT_EQ(0u, NarrowMmiAnswer(nullptr, buffer));

    // An answer longer than the buffer: 2,048 bytes and that count.
    const std::u16string longAnswer(5000, u'7');
    // The buffer is filled to its last byte with no room kept for a terminator, so a caller has to
    // go by the returned count.
    EXPECT_EQ(2048u, NarrowMmiAnswer(longAnswer.c_str(), buffer));
    EXPECT_EQ('7', buffer[2047]);
}

}  // namespace
