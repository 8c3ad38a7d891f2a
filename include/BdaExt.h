// The contract between a digital-television host and the BDA_Kelvora tuner
// extension: the three exports, the interface the host calls, the callback
// object the host hands over, and the records that cross between them.
//
// Hosts are built with Microsoft's compiler, so every declaration here keeps
// that compiler's layout: records are byte-packed and little-endian with
// 64-bit pointers, interfaces are plain tables of virtual operations in a
// fixed slot order, and a bool result is one byte. The header includes no
// Windows header, so the records can be checked on any platform.
#pragma once

#include <cstddef>
#include <cstdint>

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
static_assert(sizeof(BdaExtOfflineInfo) == 33);
static_assert(offsetof(BdaExtOfflineInfo, ulLength) == 0);
static_assert(offsetof(BdaExtOfflineInfo, ulReserved4) == 4);
static_assert(offsetof(BdaExtOfflineInfo, abFeatures) == 8);
static_assert(offsetof(BdaExtOfflineInfo, lReserved16) == 16);
static_assert(offsetof(BdaExtOfflineInfo, ulReserved20) == 20);
static_assert(offsetof(BdaExtOfflineInfo, abReserved24) == 24);
static_assert(offsetof(BdaExtOfflineInfo, bReserved32) == 32);

class IBdaExtHost;

// The creation record. The INI path is stored inline behind the three
// pointers and ends at its NUL; the record may end right there.
struct BdaExtCreateParams {
    IBdaExtHost* pHost;
    IFilterGraph* pGraph;
    IBaseFilter* pTunerFilter;
    char16_t szIniPath[];
};
static_assert(sizeof(BdaExtCreateParams) == 24);
static_assert(offsetof(BdaExtCreateParams, pHost) == 0);
static_assert(offsetof(BdaExtCreateParams, pGraph) == 8);
static_assert(offsetof(BdaExtCreateParams, pTunerFilter) == 16);
static_assert(offsetof(BdaExtCreateParams, szIniPath) == 24);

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
static_assert(sizeof(BdaExtDiseqCommand) == 76);
static_assert(offsetof(BdaExtDiseqCommand, RawCommand) == 4);
static_assert(offsetof(BdaExtDiseqCommand, RawCommandLength) == 16);
static_assert(offsetof(BdaExtDiseqCommand, m_DiseqType) == 20);
static_assert(offsetof(BdaExtDiseqCommand, abReserved24) == 24);
static_assert(offsetof(BdaExtDiseqCommand, m_Repeat) == 64);
static_assert(offsetof(BdaExtDiseqCommand, m_Delay) == 68);
static_assert(offsetof(BdaExtDiseqCommand, m_ulRange) == 72);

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
static_assert(sizeof(ChannelRecord) == 1926);
static_assert(offsetof(ChannelRecord, serviceId) == 4);
static_assert(offsetof(ChannelRecord, pmtPid) == 344);
static_assert(offsetof(ChannelRecord, tagValue) == 863);
static_assert(offsetof(ChannelRecord, tagNumber) == 871);
static_assert(offsetof(ChannelRecord, tagByte) == 875);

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
static_assert(sizeof(CiStatusRecord) == 540);
static_assert(offsetof(CiStatusRecord, tagValue) == 4);
static_assert(offsetof(CiStatusRecord, tagNumber) == 12);
static_assert(offsetof(CiStatusRecord, tagByte) == 16);
static_assert(offsetof(CiStatusRecord, param) == 20);
static_assert(offsetof(CiStatusRecord, state) == 24);
static_assert(offsetof(CiStatusRecord, text) == 28);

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
static_assert(sizeof(MmiMenuRecord) == 27160);
static_assert(offsetof(MmiMenuRecord, tagValue) == 4);
static_assert(offsetof(MmiMenuRecord, tagNumber) == 12);
static_assert(offsetof(MmiMenuRecord, tagByte) == 16);
static_assert(offsetof(MmiMenuRecord, isMenu) == 17);
static_assert(offsetof(MmiMenuRecord, title) == 18);
static_assert(offsetof(MmiMenuRecord, subtitle) == 530);
static_assert(offsetof(MmiMenuRecord, bottom) == 1042);
static_assert(offsetof(MmiMenuRecord, items) == 1554);
static_assert(offsetof(MmiMenuRecord, abReserved27154) == 27154);
static_assert(offsetof(MmiMenuRecord, itemCount) == 27156);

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
static_assert(sizeof(MmiEnquiryRecord) == 32);
static_assert(offsetof(MmiEnquiryRecord, tagValue) == 4);
static_assert(offsetof(MmiEnquiryRecord, tagNumber) == 12);
static_assert(offsetof(MmiEnquiryRecord, tagByte) == 16);
static_assert(offsetof(MmiEnquiryRecord, param) == 20);
static_assert(offsetof(MmiEnquiryRecord, answerLength) == 24);
static_assert(offsetof(MmiEnquiryRecord, blind) == 28);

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

protected:
    ~IBdaExtInterface() = default;
};

inline constexpr unsigned int kBdaExtDeleteMemory = 1;

// The exports, with C linkage and undecorated names.
extern "C" {
typedef IBdaExtInterface* (*PFN_BdaExt_CreateInstanceParams)(const BdaExtCreateParams* params);
typedef void (*PFN_BdaExt_DestroyInstance)(IBdaExtInterface* instance);
typedef bool (*PFN_BdaExt_GetOfflineInfo)(void* reserved, BdaExtOfflineInfo* info);
}
