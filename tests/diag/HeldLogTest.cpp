// Another process holds the log open without sharing writing while the
// host sends a DiSEqC message through the shipped DLL: every line of the
// call is lost, each after one attempt to open the file and without a sleep,
// so the host's call is not held up by it; once the file is let go the
// lines are written again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/UniqueHandle.h"
#include "support/DllAttachment.h"
#include "support/ImportHook.h"
#include "support/LogCapture.h"

namespace {

// hold_file.exe (beside the test) holding `path` until Release.
class OtherProcessHolding {
public:
    explicit OtherProcessHolding(const std::wstring& path)
    {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE inRead, inWrite, outRead, outWrite;
        if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return;
        m_input.Reset(inWrite);
        const UniqueHandle childIn(inRead);
        if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return;
        const UniqueHandle output(outRead);
        UniqueHandle childOut(outWrite);
        SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring program = self;
        program = program.substr(0, program.find_last_of(L'\\') + 1) + L"hold_file.exe";
        std::wstring command = L"\"" + program + L"\" \"" + path + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inRead;
        startup.hStdOutput = outWrite;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &started))
            return;
        m_process.Reset(started.hProcess);
        CloseHandle(started.hThread);
        // Ours closed, so that the pipe ends when the holder does.
        childOut.Reset();
        char said[8] = {};
        DWORD read = 0;
        m_held = ReadFile(output.Get(), said, 5, &read, nullptr) && read == 5 && std::string(said, 5) == "held\n";
    }
    ~OtherProcessHolding() { Release(); }

    bool Held() const { return m_held; }
    void Release()
    {
        m_input.Reset();
        if (m_process) WaitForSingleObject(m_process.Get(), 30000);
        m_process.Reset();
    }

private:
    UniqueHandle m_input, m_process;
    bool m_held = false;
};

struct Call {
    size_t lines;  // lines the call added to the log
    long opens, sleeps;
    long long microseconds;
};

TEST(HeldLog, ADiseqcCallLosesItsLinesAtOnceToAnotherProcessHoldingTheLog)
{
    testsupport::DllAttachment a;
    testsupport::LoggingIni ini;
    testsupport::CreateParams params(&a.host, &a.graph, &a.tuner, ini.IniPath());
    IBdaExtInterface* instance = a.dll.Create(params.Get());
    ASSERT_NE(nullptr, instance);

    auto send = [&] {
        BdaExtDiseqCommand command{};
        const uint8_t bytes[] = {0xE0, 0x10, 0x38, 0xF0};
        std::copy(bytes, bytes + 4, command.RawCommand);
        command.RawCommandLength = 4;
        command.m_DiseqType = 5;
        const size_t before = ini.Texts().size();
        const testsupport::FileCallCounter counter(a.dll.Module());
        EXPECT_TRUE(counter.Hooked());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(instance->DoDiseqCommand(&command));
        const auto took = std::chrono::steady_clock::now() - start;
        return Call{ini.Texts().size() - before, counter.Opens(), counter.Sleeps(),
                    std::chrono::duration_cast<std::chrono::microseconds>(took).count()};
    };

    const Call unheld = send();
    Call held{};
    {
        OtherProcessHolding other(ini.LogPath());
        ASSERT_TRUE(other.Held());
        held = send();
    }
    const Call again = send();
    std::printf("the call took %lld us with the log free, %lld us with it held\n", unheld.microseconds, held.microseconds);

    ASSERT_GT(unheld.lines, 2u);
    EXPECT_EQ(static_cast<long>(unheld.lines), unheld.opens);
    // One attempt for each line, no wait: the loss is what it is without retries.
    EXPECT_EQ(0u, held.lines);
    EXPECT_EQ(unheld.opens, held.opens);
    EXPECT_EQ(0, held.sleeps);
    EXPECT_EQ(0, unheld.sleeps);
    EXPECT_EQ(unheld.lines, again.lines);
    a.dll.Destroy(instance);
}

}  // namespace
