// The boxed screens of the module's menus, lists and enquiries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "Screen.h"

namespace {

using testing::HasSubstr;

// Widens each byte to one UTF-16 unit and ends the field with a zero. The cast keeps 0xEE as
// 0x00EE; a signed char would turn it into 0xFFEE. The field must have room for the text and the
// zero, as nothing is checked here.
void Put(char16_t* field, const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) field[i] = static_cast<unsigned char>(text[i]);
    field[text.size()] = 0;
}

// Builds a record as the module would deliver it. The items must fit the record's array; a test
// that needs an impossible count sets itemCount afterwards.
std::unique_ptr<MmiMenuRecord> Record(bool isMenu, const std::string& title, const std::string& subtitle,
                                      const std::string& bottom, const std::vector<std::string>& items)
{
    auto record = std::make_unique<MmiMenuRecord>();
    *record = {};
    record->cbSize = sizeof(MmiMenuRecord);
    record->isMenu = isMenu ? 1 : 0;
    Put(record->title, title);
    Put(record->subtitle, subtitle);
    Put(record->bottom, bottom);
    for (size_t i = 0; i < items.size(); ++i) Put(record->items[i], items[i]);
    record->itemCount = static_cast<int32_t>(items.size());
    return record;
}

TEST(MenuScreen, BoxWithTitleNumberedItemsAndBottom)
{
    const auto record = Record(true, "Main menu", "Kelvora CAM", "Select an item",
                               {"Smart card", "Language", "Subscriptions"});
    const auto lines = trialhost::DrawMenu(trialhost::ReadMenu(*record));
    ASSERT_EQ(10u, lines.size());
    EXPECT_THAT(lines[0], HasSubstr("+-- menu, 3 items -"));
    EXPECT_EQ("| Main menu", lines[1].substr(0, 11));
    EXPECT_EQ("| Kelvora CAM", lines[2].substr(0, 13));
    EXPECT_EQ('+', lines[3][0]);
    EXPECT_EQ("|  1. Smart card", lines[4].substr(0, 16));
    EXPECT_EQ("|  3. Subscriptions", lines[6].substr(0, 19));
    EXPECT_EQ("| Select an item", lines[8].substr(0, 16));
    // Every line has the width of the first, and the closing character matches the opening one.
    for (const std::string& line : lines) {
        EXPECT_EQ(lines[0].size(), line.size()) << line;
        EXPECT_EQ(line.front() == '+' ? '+' : '|', line.back()) << line;
    }
}

// The declared count is not used as a bound for reading: -1 reads no items and 60 reads the 50 the
// record holds. The heading still tells the declared number.
TEST(MenuScreen, ItemCountOutsideTheRecordIsShownAsDeclared)
{
    auto record = Record(false, "Subscriptions", "", "", {});
    record->itemCount = -1;
    const auto none = trialhost::DrawMenu(trialhost::ReadMenu(*record));
    EXPECT_THAT(none[0], HasSubstr("list, 0 items of -1 declared"));
    EXPECT_THAT(none, testing::Contains(HasSubstr("(no items)")));

    record->itemCount = 60;
    const trialhost::MenuScreen many = trialhost::ReadMenu(*record);
    EXPECT_EQ(50u, many.items.size());
    EXPECT_THAT(trialhost::DrawMenu(many)[0], HasSubstr("50 items of 60 declared"));
}

TEST(MenuScreen, UnterminatedLongTitleIsCutAndWidenedBytesStayCharacters)
{
    auto record = Record(true, "", "Cha\xEEne", "", {"x"});
    for (char16_t& unit : record->title) unit = u'T';  // 256 units, no NUL
    const trialhost::MenuScreen screen = trialhost::ReadMenu(*record);
    EXPECT_EQ(std::string(256, 'T'), screen.title);
    EXPECT_EQ("Cha\xC3\xAEne", screen.subtitle);
    const auto lines = trialhost::DrawMenu(screen);
    EXPECT_EQ(76u, lines[0].size());
    // The line ends in a blank and the bar, so the three dots of the cut title start five from its
    // end.
    EXPECT_EQ("...", lines[1].substr(lines[1].size() - 5, 3));
    // The subtitle line is as wide as the others in characters, not bytes.
    EXPECT_EQ(lines[0].size() + 1, lines[2].size());
}

TEST(EnquiryScreen, AnswerLengthAndBlindInput)
{
    MmiEnquiryRecord enquiry{};
    enquiry.answerLength = 4;
    enquiry.blind = 1;
    const auto blind = trialhost::DrawEnquiry(enquiry);
    EXPECT_THAT(blind, testing::Contains(HasSubstr("an answer of 4 characters")));
    EXPECT_THAT(blind, testing::Contains(HasSubstr("Blind input")));
    // One mark for each expected character: stars when the input is blind, underscores when it is
    // visible.
    EXPECT_THAT(blind, testing::Contains(HasSubstr("[ * * * * ]")));

    enquiry.blind = 0;
    enquiry.answerLength = 2;
    EXPECT_THAT(trialhost::DrawEnquiry(enquiry), testing::Contains(HasSubstr("[ _ _ ]")));
}

}  // namespace
