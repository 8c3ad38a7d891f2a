// Records exchanged with the vendor CI component. Texts are single-byte
// strings; the extension widens them byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// One PMT section handed to the module; the section stays in the host's
// buffer and is valid during the call only.
struct CIPmtBuffer {
    uint8_t abReserved0[3];
    uint16_t sectionLength;
    const uint8_t* pSection;
};
static_assert(sizeof(CIPmtBuffer) == 13);
static_assert(offsetof(CIPmtBuffer, sectionLength) == 3);
static_assert(offsetof(CIPmtBuffer, pSection) == 5);

enum : uint8_t {
    CI_STATUS_MODULE_REMOVED = 0,
    CI_STATUS_MODULE_INSERTED = 1,
    CI_STATUS_MODULE_NAME = 2,
    CI_STATUS_MODULE_READY = 3,
};

struct CIStatusMsg {
    uint8_t type;
    uint8_t param;
    char szModuleName[];          // type CI_STATUS_MODULE_NAME only
};
static_assert(offsetof(CIStatusMsg, param) == 1);
static_assert(offsetof(CIStatusMsg, szModuleName) == 2);

enum : uint8_t {
    CI_MMI_MENU = 2,
    CI_MMI_LIST = 3,
    CI_MMI_ENQUIRY = 5,
};

inline constexpr size_t kCIMMITextSize = 256;

struct CIMMIObject {
    uint8_t type;
    uint8_t param;
    uint8_t abReserved2[4];
    uint8_t textCountOrFlags;     // menu, list: number of texts; enquiry: bit 7 blind
    uint8_t answerLength;         // enquiry
    char aszText[][kCIMMITextSize];
};
static_assert(offsetof(CIMMIObject, textCountOrFlags) == 6);
static_assert(offsetof(CIMMIObject, answerLength) == 7);
static_assert(offsetof(CIMMIObject, aszText) == 8);

#pragma pack(pop)
