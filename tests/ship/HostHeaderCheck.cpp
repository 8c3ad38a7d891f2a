// A host's translation unit: the shipped header and the guide's sample as a
// host builds them. The build compiles it as C++14, C++17 and C++20, with
// clang in Microsoft mode (the Microsoft compiler's layout and extensions)
// and with the mingw compiler, every warning an error; a header change that
// would break such a host breaks the build.
#include "BdaExt.h"

#include "GuideSample.cpp"

// The Windows API's text type goes in without casts.
bool AnswerWithHostText(IBdaExtInterface* instance, const wchar_t* typed)
{
    const wchar_t* const empty = L"";
    return instance->CI_MmiAnswer(0, 0, typed) && instance->CI_MmiAnswer(0, 1, empty) &&
           instance->CI_MmiAnswer(0, 2, nullptr);
}

// The records keep their layout in this compiler's mode too: the header's
// own checks ran above; these are what a host relies on beyond them.
static_assert(sizeof(HostCreateParams) == 24 + 2 * MAX_PATH, "the sample's record: the path right behind the head");
static_assert(offsetof(HostCreateParams, iniPath) == 24, "the INI path at offset 24");
static_assert(sizeof(wchar_t) == 2, "a wchar_t is one UTF-16 unit on Windows");
