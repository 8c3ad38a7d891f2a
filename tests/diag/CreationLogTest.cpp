// The shipped DLL sets its log up at the first creation of the process, from
// that creation's record, whatever becomes of the creation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/DllAttachment.h"
#include "support/LogCapture.h"

namespace {

// Counts whole-string matches; a line that merely contains the text does not count.
long Count(const std::vector<std::string>& texts, const std::string& text)
{
    return std::count(texts.begin(), texts.end(), text);
}

using Attachment = testsupport::DllAttachment;

// Two creations run in one attachment, each with its own INI file, so whichever log receives lines
// shows which creation's record was used.
TEST(CreationLog, FirstCreationSetsTheLogUpEvenWhenItFailsAndLaterOnesNever)
{
    Attachment a;
    testsupport::LoggingIni first, second;

    // The null graph is what sets this record apart from the working one below, apart from the INI
    // path.
    testsupport::CreateParams failing(&a.host, nullptr, &a.tuner, first.IniPath());
    EXPECT_EQ(nullptr, a.dll.Create(failing.Get()));
    const std::vector<std::string> texts = first.Texts();
    // Stops the test here if lines are missing, since the next two checks index into the vector.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ("", texts[0]);
    EXPECT_EQ("Start logging...", texts[1]);

    testsupport::CreateParams working(&a.host, &a.graph, &a.tuner, second.IniPath());
    IBdaExtInterface* instance = a.dll.Create(working.Get());
    ASSERT_NE(nullptr, instance);
    a.dll.Destroy(instance);
    // Read again after the second creation: still 1 means that creation did not open the first log
    // anew.
    EXPECT_EQ(1, Count(first.Texts(), "Start logging..."));
    EXPECT_THAT(second.Texts(), testing::IsEmpty());
}

TEST(CreationLog, LoggingOffAtTheFirstCreationStaysOff)
{
    Attachment a;
    testsupport::LoggingIni off(false), on;

    // The reverse order: the first record has logging off, the second has it on, and the second
    // log must stay empty too.
    testsupport::CreateParams first(&a.host, &a.graph, &a.tuner, off.IniPath());
    IBdaExtInterface* instance = a.dll.Create(first.Get());
    ASSERT_NE(nullptr, instance);
    testsupport::CreateParams second(&a.host, &a.graph, &a.tuner, on.IniPath());
    IBdaExtInterface* other = a.dll.Create(second.Get());
    a.dll.Destroy(other);
    a.dll.Destroy(instance);

    EXPECT_THAT(off.Texts(), testing::IsEmpty());
    EXPECT_THAT(on.Texts(), testing::IsEmpty());
}

}  // namespace
