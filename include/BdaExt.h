// The contract between a digital-television host and the BDA_Kelvora tuner
// extension: the three exports, the interface the host calls, the callback
// object the host hands over, and the records that cross between them.
//
// Hosts are built with Microsoft's compiler, so every declaration here keeps
// that compiler's layout: records are byte-packed and little-endian with
// 64-bit pointers, interfaces are plain tables of virtual operations in a
// fixed slot order, and a bool result is one byte. The header includes no
// Windows header, so the records can be checked on any platform. It compiles
// as C++14 and later, without warnings at the compilers' highest levels.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct IFilterGraph;
struct IBaseFilter;

#pragma pack(push, 1)

// The capability record: always these 33 bytes, whatever the host makes of them.
struct BdaExtOfflineInfo {
    uint32_t ulLength;            // 33
    uint32_t ulReserved4;
    uint8_t abFeatures[8];
    int32_t lReserved16;
    uint32_t ulReserved20;
    uint8_t abReserved24[8];
    uint8_t bReserved32;
};
static_assert(sizeof(BdaExtOfflineInfo) == 33, "BdaExtOfflineInfo is 33 bytes");
static_assert(offsetof(BdaExtOfflineInfo, ulLength) == 0, "BdaExtOfflineInfo::ulLength at offset 0");
static_assert(offsetof(BdaExtOfflineInfo, ulReserved4) == 4, "BdaExtOfflineInfo::ulReserved4 at offset 4");
static_assert(offsetof(BdaExtOfflineInfo, abFeatures) == 8, "BdaExtOfflineInfo::abFeatures at offset 8");
static_assert(offsetof(BdaExtOfflineInfo, lReserved16) == 16, "BdaExtOfflineInfo::lReserved16 at offset 16");
static_assert(offsetof(BdaExtOfflineInfo, ulReserved20) == 20, "BdaExtOfflineInfo::ulReserved20 at offset 20");
static_assert(offsetof(BdaExtOfflineInfo, abReserved24) == 24, "BdaExtOfflineInfo::abReserved24 at offset 24");
static_assert(offsetof(BdaExtOfflineInfo, bReserved32) == 32, "BdaExtOfflineInfo::bReserved32 at offset 32");

class IBdaExtHost;

// The creation record: the three pointers, and right behind them, at offset
// 24, the full path of the host's INI file, stored inline (not a pointer to
// it) as UTF-16 text up to its NUL; the record may end right there. The path
// is no declared member, since a flexible array is no standard C++: a host
// puts the record at the start of a larger buffer (or of a struct of its own
// with a 16-bit character array behind the record) and reaches the path
// through szIniPath().
struct BdaExtCreateParams {
    IBdaExtHost* pHost;
    IFilterGraph* pGraph;
    IBaseFilter* pTunerFilter;

    char16_t* szIniPath() { return reinterpret_cast<char16_t*>(this + 1); }
    const char16_t* szIniPath() const { return reinterpret_cast<const char16_t*>(this + 1); }
};
static_assert(sizeof(BdaExtCreateParams) == 24, "BdaExtCreateParams is 24 bytes, the INI path behind them");
static_assert(offsetof(BdaExtCreateParams, pHost) == 0, "BdaExtCreateParams::pHost at offset 0");
static_assert(offsetof(BdaExtCreateParams, pGraph) == 8, "BdaExtCreateParams::pGraph at offset 8");
static_assert(offsetof(BdaExtCreateParams, pTunerFilter) == 16, "BdaExtCreateParams::pTunerFilter at offset 16");

// A DiSEqC request. Only the fields named here are read; m_ulRange is
// written back with the packed command of an accepted request.
struct BdaExtDiseqCommand {
    uint32_t ulReserved0;
    uint8_t RawCommand[12];
    int32_t RawCommandLength;
    int32_t m_DiseqType;
    uint8_t abReserved24[40];
    uint32_t m_Repeat;
    uint32_t m_Delay;
    uint32_t m_ulRange;
};
static_assert(sizeof(BdaExtDiseqCommand) == 76, "BdaExtDiseqCommand is 76 bytes");
static_assert(offsetof(BdaExtDiseqCommand, RawCommand) == 4, "BdaExtDiseqCommand::RawCommand at offset 4");
static_assert(offsetof(BdaExtDiseqCommand, RawCommandLength) == 16, "BdaExtDiseqCommand::RawCommandLength at offset 16");
static_assert(offsetof(BdaExtDiseqCommand, m_DiseqType) == 20, "BdaExtDiseqCommand::m_DiseqType at offset 20");
static_assert(offsetof(BdaExtDiseqCommand, abReserved24) == 24, "BdaExtDiseqCommand::abReserved24 at offset 24");
static_assert(offsetof(BdaExtDiseqCommand, m_Repeat) == 64, "BdaExtDiseqCommand::m_Repeat at offset 64");
static_assert(offsetof(BdaExtDiseqCommand, m_Delay) == 68, "BdaExtDiseqCommand::m_Delay at offset 68");
static_assert(offsetof(BdaExtDiseqCommand, m_ulRange) == 72, "BdaExtDiseqCommand::m_ulRange at offset 72");

// The host's channel record; at least this long. Only the named fields are
// used by the extension; the rest is the host's.
struct ChannelRecord {
    uint8_t abReserved0[4];
    uint16_t serviceId;
    uint8_t abReserved6[338];
    uint16_t pmtPid;
    uint8_t abReserved346[517];
    double tagValue;
    uint32_t tagNumber;
    uint8_t tagByte;
    uint8_t abReserved876[1050];
};
static_assert(sizeof(ChannelRecord) == 1926, "ChannelRecord is 1926 bytes");
static_assert(offsetof(ChannelRecord, serviceId) == 4, "ChannelRecord::serviceId at offset 4");
static_assert(offsetof(ChannelRecord, pmtPid) == 344, "ChannelRecord::pmtPid at offset 344");
static_assert(offsetof(ChannelRecord, tagValue) == 863, "ChannelRecord::tagValue at offset 863");
static_assert(offsetof(ChannelRecord, tagNumber) == 871, "ChannelRecord::tagNumber at offset 871");
static_assert(offsetof(ChannelRecord, tagByte) == 875, "ChannelRecord::tagByte at offset 875");

// The CI state as the host shows it.
struct CiStatusRecord {
    uint32_t cbSize;              // 540
    double tagValue;
    uint32_t tagNumber;
    uint8_t tagByte;
    uint8_t abReserved17[3];
    uint32_t param;
    uint32_t state;               // 0, 1, or 2 once the module is initialised
    char16_t text[256];
};
static_assert(sizeof(CiStatusRecord) == 540, "CiStatusRecord is 540 bytes");
static_assert(offsetof(CiStatusRecord, tagValue) == 4, "CiStatusRecord::tagValue at offset 4");
static_assert(offsetof(CiStatusRecord, tagNumber) == 12, "CiStatusRecord::tagNumber at offset 12");
static_assert(offsetof(CiStatusRecord, tagByte) == 16, "CiStatusRecord::tagByte at offset 16");
static_assert(offsetof(CiStatusRecord, param) == 20, "CiStatusRecord::param at offset 20");
static_assert(offsetof(CiStatusRecord, state) == 24, "CiStatusRecord::state at offset 24");
static_assert(offsetof(CiStatusRecord, text) == 28, "CiStatusRecord::text at offset 28");

// A menu or list of the CI module.
struct MmiMenuRecord {
    uint32_t cbSize;              // 27160
    double tagValue;
    uint32_t tagNumber;
    uint8_t tagByte;
    uint8_t isMenu;               // 1 menu, 0 list
    char16_t title[256];
    char16_t subtitle[256];
    char16_t bottom[256];
    char16_t items[50][256];
    uint8_t abReserved27154[2];
    int32_t itemCount;
};
static_assert(sizeof(MmiMenuRecord) == 27160, "MmiMenuRecord is 27160 bytes");
static_assert(offsetof(MmiMenuRecord, tagValue) == 4, "MmiMenuRecord::tagValue at offset 4");
static_assert(offsetof(MmiMenuRecord, tagNumber) == 12, "MmiMenuRecord::tagNumber at offset 12");
static_assert(offsetof(MmiMenuRecord, tagByte) == 16, "MmiMenuRecord::tagByte at offset 16");
static_assert(offsetof(MmiMenuRecord, isMenu) == 17, "MmiMenuRecord::isMenu at offset 17");
static_assert(offsetof(MmiMenuRecord, title) == 18, "MmiMenuRecord::title at offset 18");
static_assert(offsetof(MmiMenuRecord, subtitle) == 530, "MmiMenuRecord::subtitle at offset 530");
static_assert(offsetof(MmiMenuRecord, bottom) == 1042, "MmiMenuRecord::bottom at offset 1042");
static_assert(offsetof(MmiMenuRecord, items) == 1554, "MmiMenuRecord::items at offset 1554");
static_assert(offsetof(MmiMenuRecord, abReserved27154) == 27154, "MmiMenuRecord::abReserved27154 at offset 27154");
static_assert(offsetof(MmiMenuRecord, itemCount) == 27156, "MmiMenuRecord::itemCount at offset 27156");

// An enquiry of the CI module; the host answers through CI_MmiAnswer.
struct MmiEnquiryRecord {
    uint32_t cbSize;              // 32
    double tagValue;
    uint32_t tagNumber;
    uint8_t tagByte;
    uint8_t abReserved17[3];
    uint32_t param;
    uint32_t answerLength;
    uint8_t blind;
    uint8_t abReserved29[3];
};
static_assert(sizeof(MmiEnquiryRecord) == 32, "MmiEnquiryRecord is 32 bytes");
static_assert(offsetof(MmiEnquiryRecord, tagValue) == 4, "MmiEnquiryRecord::tagValue at offset 4");
static_assert(offsetof(MmiEnquiryRecord, tagNumber) == 12, "MmiEnquiryRecord::tagNumber at offset 12");
static_assert(offsetof(MmiEnquiryRecord, tagByte) == 16, "MmiEnquiryRecord::tagByte at offset 16");
static_assert(offsetof(MmiEnquiryRecord, param) == 20, "MmiEnquiryRecord::param at offset 20");
static_assert(offsetof(MmiEnquiryRecord, answerLength) == 24, "MmiEnquiryRecord::answerLength at offset 24");
static_assert(offsetof(MmiEnquiryRecord, blind) == 28, "MmiEnquiryRecord::blind at offset 28");

#pragma pack(pop)

// The host's callback object. No IUnknown: the extension never counts
// references on it. It may be called on threads the host did not create.
class IBdaExtHost {
public:
    virtual void SendCommand(const char* commandName, void* hModule) = 0;                  // 0
    virtual int32_t StartSectionFilter(uint16_t pmtPid, uint16_t programNumber) = 0;       // 1
    virtual void StopSectionFilter(int32_t handle) = 0;                                     // 2
    virtual void ShowMmiMenu(const MmiMenuRecord* menu) = 0;                                // 3
    virtual void ShowMmiEnquiry(const MmiEnquiryRecord* enquiry) = 0;                       // 4
    virtual void OnCiStatus(const CiStatusRecord* status) = 0;                              // 5

protected:
    ~IBdaExtHost() = default;
};

// The interface an extension instance serves. Slot 17 is the scalar deleting
// destructor of Microsoft's compiler: one slot that takes the flags (bit 0:
// free the memory) and returns the object. A g++ virtual destructor would take
// two slots, so none is declared here. A bool argument arrives as one byte
// (the caller leaves the rest of the register undefined), so it is declared
// as a byte and read as non-zero.
class IBdaExtInterface {
public:
    virtual bool GetInfo(BdaExtOfflineInfo* info) = 0;                                      // 0
    virtual void ReservedCall1() = 0;                                                       // 1
    virtual void ReservedCall2() = 0;                                                       // 2
    virtual void SetChannel(const ChannelRecord* record, int32_t count) = 0;                // 3
    virtual bool ReservedQuery4() = 0;                                                      // 4
    virtual bool DoDiseqCommand(BdaExtDiseqCommand* command) = 0;                           // 5
    virtual bool ReservedSwitch6(uint8_t value) = 0;                                        // 6
    virtual bool CI_EnableCI(uint8_t enable) = 0;                                           // 7
    virtual bool CI_IsEnabled() = 0;                                                        // 8
    virtual bool CI_OpenMmi(int32_t slot) = 0;                                              // 9
    virtual bool CI_CloseMmi(int32_t slot) = 0;                                             // 10
    virtual bool CI_MmiAnswer(uint8_t slot, int32_t choice, const char16_t* answer) = 0;   // 11
    virtual void OnSectionData(const uint8_t* section, int32_t length) = 0;                 // 12
    virtual bool ReservedQuery13() = 0;                                                     // 13
    virtual bool ReservedQuery14() = 0;                                                     // 14
    virtual bool ReservedQuery15() = 0;                                                     // 15
    virtual bool ReservedQuery16() = 0;                                                     // 16
    virtual void* ScalarDeletingDestructor(unsigned int flags) = 0;                         // 17

#if defined(_WIN32)
    // On Windows a wchar_t is a UTF-16 unit: a host passes its L"..." text,
    // a std::wstring's c_str() or a WCHAR buffer as it is. Not a slot.
    bool CI_MmiAnswer(uint8_t slot, int32_t choice, const wchar_t* answer)
    {
        return CI_MmiAnswer(slot, choice, reinterpret_cast<const char16_t*>(answer));
    }
    // A null answer is taken as an empty one; without this it would fit both.
    bool CI_MmiAnswer(uint8_t slot, int32_t choice, decltype(nullptr))
    {
        return CI_MmiAnswer(slot, choice, static_cast<const char16_t*>(nullptr));
    }
#endif

protected:
    ~IBdaExtInterface() = default;
};

constexpr unsigned int kBdaExtDeleteMemory = 1;

// The exports, with C linkage and undecorated names.
extern "C" {
typedef IBdaExtInterface* (*PFN_BdaExt_CreateInstanceParams)(const BdaExtCreateParams* params);
typedef void (*PFN_BdaExt_DestroyInstance)(IBdaExtInterface* instance);
typedef bool (*PFN_BdaExt_GetOfflineInfo)(void* reserved, BdaExtOfflineInfo* info);
}
