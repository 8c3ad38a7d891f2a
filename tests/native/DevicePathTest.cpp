// Device paths out of moniker display names, and the vendor's devices told
// from everyone else's by them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/DevicePath.h"

namespace {

struct Extraction {
    const char* fullName;
    bool found;
    const char* path;
};

TEST(NativeDevicePath, ExtractsBetweenFirstQuestionBackslashAndNextBrace)
{
    const Extraction cases[] = {
        {"@device:pnp:\\\\?\\usb#vid_07ca&pid_0889#5&1a2b&0&1#{fd0a5af4-b41d-11d2-9c95-00c04f7971e0}\\{x}", true,
         "usb#vid_07ca&pid_0889#5&1a2b&0&1#"},
        // The first "?\" counts, even when another follows.
        {"a?\\first{b?\\second{", true, "first"},
        // A '?' not followed by '\' is passed over.
        {"x?y?\\path{z", true, "path"},
        {"?\\{", true, ""},
        {"@device:pnp:\\\\?\\pci#ven_1131", false, ""},  // no '{' behind the start
        {"@device:pnp:{fd0a5af4}", false, ""},           // no "?\" at all
        {"", false, ""},
        {"trailing?", false, ""},
    };
    for (const Extraction& c : cases) {
        char out[260];
        std::memset(out, 'X', sizeof(out));
        EXPECT_EQ(c.found, ExtractDevicePath(c.fullName, out, sizeof(out))) << c.fullName;
        EXPECT_STREQ(c.path, out) << c.fullName;
    }
}

TEST(NativeDevicePath, LongPathIsCutToTheBufferAndTerminated)
{
    const std::string path(300, 'p');
    const std::string full = "?\\" + path + "{guid}";
    std::vector<char> out(17, 'X');
    out.push_back('G');  // guard byte behind the buffer
    EXPECT_TRUE(ExtractDevicePath(full.c_str(), out.data(), 17));
    EXPECT_EQ(std::string(16, 'p'), std::string(out.data()));
    EXPECT_EQ('G', out[17]);
    EXPECT_FALSE(ExtractDevicePath(full.c_str(), out.data(), 0));
}

struct Classification {
    const char* path;
    uint32_t kind;
};

TEST(NativeDevicePath, ClassifiesPciBeforeUsbByExactLowerCaseIds)
{
    const Classification cases[] = {
        {"pci#ven_1131&dev_7160&subsys_03001461&rev_03#4&1f2b&0&00e4#", DEVICE_TYPE_PCI},
        {"usb#vid_07ca&pid_0889#5&1a2b&0&1#", DEVICE_TYPE_USB},
        {"usb#vid_07ca&pid_a835#6&2c3d&0&2#", DEVICE_TYPE_USB},
        // Other subsystem vendor: the USB rule still applies.
        {"pci#ven_1131&subsys_14610300#vid_07ca#", DEVICE_TYPE_USB},
        {"pci#ven_1131&dev_7160&subsys_03001462&rev_03#", DEVICE_TYPE_OTHER},
        // Only the first "&subsys_" is looked at.
        {"pci#&subsys_00000000&subsys_03001461#", DEVICE_TYPE_OTHER},
        // Case-sensitive, both rules.
        {"pci#ven_1131&SUBSYS_03001461#", DEVICE_TYPE_OTHER},
        {"usb#VID_07CA&pid_0889#", DEVICE_TYPE_OTHER},
        {"usb#vid_07CA&pid_0889#", DEVICE_TYPE_OTHER},
        // The id is cut short by the end of the path: no read behind it.
        {"pci#&subsys_0300146", DEVICE_TYPE_OTHER},
        {"pci#&subsys_", DEVICE_TYPE_OTHER},
        {"usb#vid_07c", DEVICE_TYPE_OTHER},
        {"", DEVICE_TYPE_OTHER},
    };
    for (const Classification& c : cases) {
        // An exact-size copy, so the sanitizer sees any read past the end.
        std::vector<char> exact(c.path, c.path + std::strlen(c.path) + 1);
        EXPECT_EQ(c.kind, ClassifyDevicePath(exact.data())) << c.path;
    }
}

TEST(NativeDevicePath, RecognisesTheZ889ByLowerCaseIdsOnly)
{
    EXPECT_TRUE(IsZ889DevicePath("usb#vid_07ca&pid_0889#5&1a2b&0&1#"));
    EXPECT_FALSE(IsZ889DevicePath("usb#VID_07CA&PID_0889#5&1a2b&0&1#"));
    EXPECT_FALSE(IsZ889DevicePath("usb#vid_07ca&pid_0888#5&1a2b&0&1#"));
    EXPECT_FALSE(IsZ889DevicePath(""));
}

TEST(NativeDevicePath, CopyCutAlwaysTerminatesWithinTheBuffer)
{
    char dst[8 + 1];
    dst[8] = 'G';
    CopyCut(dst, 8, "0123456789");
    EXPECT_STREQ("0123456", dst);
    EXPECT_EQ('G', dst[8]);
    CopyCut(dst, 8, "abc");
    EXPECT_STREQ("abc", dst);
    CopyCut(dst, 0, "untouched");
    EXPECT_STREQ("abc", dst);
}

}  // namespace
