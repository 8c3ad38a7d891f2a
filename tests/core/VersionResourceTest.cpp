// The DLL's version resource, read back as Explorer and installers read it:
// through the version API, from the file on disk.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/PluginDll.h"

namespace {

// The version text of the VERSION file, as CMake passes it to this test.
constexpr const char kExpectedVersion[] = KELVORA_EXPECTED_VERSION;

struct VersionNumbers {
    unsigned major = 0, minor = 0, patch = 0;
};

VersionNumbers ParseExpectedVersion()
{
    VersionNumbers v;
    char rest = 0;
    // The fourth conversion exists to catch trailing text: "1.2.3" converts 3 items, "1.2.3-rc" 4
    // and "1.2" only 2, so just the first passes.
    EXPECT_EQ(3, std::sscanf(kExpectedVersion, "%u.%u.%u%c", &v.major, &v.minor, &v.patch, &rest))
        << "VERSION holds \"" << kExpectedVersion << "\", not MAJOR.MINOR.PATCH";
    return v;
}

class VersionResource : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can count on
    // m_data being filled.
    void SetUp() override
    {
        const std::wstring path = testsupport::PluginDllPath();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_NE(0u, size) << "no version resource, error " << GetLastError();
        m_data.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, m_data.data()));
    }

    // The value at `block`, or null with its length 0.
    const void* Query(const std::wstring& block, UINT* length)
    {
        void* value = nullptr;
        *length = 0;
        // The value found lies inside m_data and is not a copy: it needs no freeing and is valid
        // only as long as m_data is neither resized nor destroyed.
        if (!VerQueryValueW(m_data.data(), block.c_str(), &value, length)) return nullptr;
        return value;
    }

    // A missing string comes back empty, so the comparison in the test fails instead of reading
    // through null.
    std::wstring String(const std::wstring& table, const wchar_t* name)
    {
        UINT length = 0;
        auto* text = static_cast<const wchar_t*>(Query(L"\\StringFileInfo\\" + table + L"\\" + name, &length));
        return text == nullptr ? std::wstring() : std::wstring(text);
    }

    std::vector<BYTE> m_data;
};

std::wstring Widen(const char* text)
{
    // Widens each char on its own, which is right for ASCII such as a version's digits and dots,
    // but not for multi-byte text.
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

TEST_F(VersionResource, FixedPartCarriesTheVersionOfTheVersionFile)
{
    const VersionNumbers expected = ParseExpectedVersion();
    UINT length = 0;
    auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", &length));
    ASSERT_NE(nullptr, fixed);
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), length);
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);

    // Each 32-bit half packs two 16-bit numbers, the more significant one on top. Version 1.2.3
    // gives ms = 0x00010002 and ls = 0x00030000, whose low half, the fourth number, is expected to
    // be 0.
    const DWORD ms = (expected.major << 16) | expected.minor;
    const DWORD ls = expected.patch << 16;
    EXPECT_EQ(ms, fixed->dwFileVersionMS);
    EXPECT_EQ(ls, fixed->dwFileVersionLS);
    EXPECT_EQ(ms, fixed->dwProductVersionMS);
    EXPECT_EQ(ls, fixed->dwProductVersionLS);

    EXPECT_EQ(2u, fixed->dwFileType);                           // a DLL
    EXPECT_EQ(0x40004u, fixed->dwFileOS);                       // 32-bit Windows API on NT
    EXPECT_EQ(0u, fixed->dwFileFlags & fixed->dwFileFlagsMask); // no debug, pre-release or patched build
}

TEST_F(VersionResource, StringsNameTheProductAndItsFile)
{
    // One string table: US English in UTF-16.
    UINT length = 0;
    auto* translation = static_cast<const WORD*>(Query(L"\\VarFileInfo\\Translation", &length));
    ASSERT_NE(nullptr, translation);
    // Four bytes are one pair of WORDs, language and code page, so this also proves that there is
    // only one translation.
    ASSERT_EQ(4u, length);
    EXPECT_EQ(0x0409, translation[0]);
    EXPECT_EQ(1200, translation[1]);

    // The table is named by that pair in hexadecimal: 0x0409, then 1200 = 0x04B0.
    const std::wstring table = L"040904B0";
    const std::wstring version = Widen(kExpectedVersion);
    EXPECT_EQ(version, String(table, L"FileVersion"));
    EXPECT_EQ(version, String(table, L"ProductVersion"));
    EXPECT_EQ(L"BDA_Kelvora.dll", String(table, L"OriginalFilename"));
    EXPECT_EQ(L"BDA_Kelvora", String(table, L"ProductName"));
    EXPECT_NE(std::wstring::npos, String(table, L"FileDescription").find(L"Kelvora"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(0u, String(table, L"LegalCopyright").rfind(L"Copyright (C) ", 0)) << "the copyright line";
}

}  // namespace
