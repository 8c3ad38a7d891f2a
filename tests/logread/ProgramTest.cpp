// The native logread program as support runs it: its command line, a file
// it cannot open or read (the system's words and exit status 2, as on
// Windows), the log moved aside read first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// posix_spawn gives the new program only the environment it is handed, so Run passes this
// process's own.
extern char** environ;

namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// A status of -1 means the program did not start or was ended by a signal. Exit statuses run from
// 0 to 255, so -1 can never pass for one of them.
struct Ran {
    int status = -1;
    std::string out, err;
};

// Binary mode keeps each byte as written, so the exact comparisons below also see line ends. A
// file that cannot be opened gives an empty string, not a failure.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Program : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char folder[] = "/tmp/logread-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        m_folder = folder;
    }
    void TearDown() override { std::system(("rm -rf '" + m_folder + "'").c_str()); }

    std::string File(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_folder + "/" + name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before a test hands its path to the program.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Starts the program without a shell, so blanks and control characters in an argument arrive
    // as they are. Its two outputs go to files in the test's folder, which are read back only
    // after waitpid has seen it end. Each run truncates them, so a Ran holds the text of its own
    // run alone.
    Ran Run(const std::vector<std::string>& args)
    {
        // These pointers refer to the strings in args, which must stay alive and unchanged until
        // posix_spawn returns. The list must end with a null pointer.
        std::vector<char*> argv{const_cast<char*>(LOGREAD_PROGRAM)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::string out = m_folder + "/.out", err = m_folder + "/.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Ran ran;
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ran.out = ReadAll(out);
        ran.err = ReadAll(err);
        return ran;
    }

    std::string m_folder;
};

// The literal is split after the byte order mark because a hex escape takes in every hex digit
// that follows it: "\xBF12" would be read as one escape. The text is two lines, the first with a
// time but no words.
const std::string kLog = "\xEF\xBB\xBF" "12:00:00.000 - \r\n12:00:00.000 - Start logging...\r\n";

TEST_F(Program, TellsItsVersionAndUsage)
{
    std::string version = ReadAll(KELVORA_VERSION_FILE);
    version = version.substr(0, version.find_first_of("\r\n"));
    const Ran v = Run({"--version"});
    EXPECT_EQ(0, v.status);
    EXPECT_EQ("logread " + version + "\n", v.out);
    for (const char* help : {"--help", "-h", "/?"}) {
        const Ran h = Run({help});
        EXPECT_EQ(0, h.status) << help;
        EXPECT_THAT(h.out, StartsWith("usage: logread")) << help;
        EXPECT_THAT(h.out, HasSubstr("BDA_Kelvora.old.log")) << help;
    }
    // Runs are counted from 1, so "--run 0" is wrong, and "--run" and "--all" exclude each other.
    // Usage goes to the error output here, but to the standard output when asked for.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{}, {"--bogus", "x.log"}, {"--run"}, {"--run", "0", "x.log"}, {"--run", "2", "--all", "x.log"}}) {
        const Ran w = Run(wrong);
        EXPECT_EQ(2, w.status);
        EXPECT_THAT(w.err, StartsWith("usage: logread"));
    }
}

// A file missing, a folder, a file without read permission: exit status 2
// and the system's words, the name printed safely.
TEST_F(Program, SaysWhyAFileCannotBeRead)
{
    const Ran missing = Run({m_folder + "/no such.log"});
    EXPECT_EQ(2, missing.status);
    EXPECT_EQ("logread: cannot open " + m_folder + "/no such.log: No such file or directory\n", missing.err);
    EXPECT_EQ("", missing.out);

    const Ran folder = Run({m_folder});
    EXPECT_EQ(2, folder.status);
    EXPECT_EQ("logread: cannot read " + m_folder + ": Is a directory\n", folder.err);

    const Ran forged = Run({m_folder + "/\x1B[2J\xE2\x80\xAE.log"});
    EXPECT_EQ(2, forged.status);
    EXPECT_THAT(forged.err, HasSubstr("/\\x1B[2J\\u202E.log: No such file or directory"));

    const std::string locked = File("locked.log", kLog);
    // TearDown can still delete the file: that takes rights on the folder, not on the file.
    chmod(locked.c_str(), 0);
    if (geteuid() != 0) {  // the superuser reads it all the same
        const Ran denied = Run({locked});
        EXPECT_EQ(2, denied.status);
        EXPECT_EQ("logread: cannot open " + locked + ": Permission denied\n", denied.err);
    }
}

TEST_F(Program, ReadsTheLogMovedAsideFirst)
{
    const std::string log = File("BDA_Kelvora.log", kLog);
    // Its path is not passed on: the program has to find this file itself beside the log it is
    // given. Two lines from each file make the 4 expected below, and --no-old brings it back to 2.
    File("BDA_Kelvora.old.log", kLog);
    const Ran both = Run({log});
    EXPECT_EQ(0, both.status) << both.err;
    EXPECT_THAT(both.out, StartsWith("logread: " + m_folder + "/BDA_Kelvora.old.log, then " + log + "\n"));
    EXPECT_THAT(both.out, HasSubstr("4 lines in 1 run"));
    EXPECT_THAT(both.out, HasSubstr("it goes on from one file into the next"));
    const Ran alone = Run({"--no-old", log});
    EXPECT_THAT(alone.out, StartsWith("logread: " + log + "\n  2 lines in 1 run"));
    const Ran errors = Run({"--errors", "--run", "1", log});
    EXPECT_EQ(0, errors.status);
    EXPECT_THAT(errors.out, HasSubstr("\nRun 1:"));
    EXPECT_THAT(errors.out, HasSubstr("problems: none"));
}

}  // namespace
