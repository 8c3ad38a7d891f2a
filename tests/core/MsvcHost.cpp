// A host's side of the contract as Microsoft's compiler builds it: this file
// is compiled with clang for the x86_64-pc-windows-msvc target, freestanding,
// without exceptions and RTTI, and declares the interfaces the way a host's
// own header does. Above all, IBdaExtInterface has a virtual destructor of
// its own, which Microsoft's ABI puts in one slot, the 18th, as the scalar
// deleting destructor; `delete` calls it with flags 1.
#include "core/MsvcHost.h"

#include <stddef.h>

namespace {

// These records are declared but never defined, because only pointers to them pass through; their
// layout is not needed here.
struct HostChannelRecord;
struct HostDiseqCommand;
struct HostOfflineInfo;
struct HostMenuRecord;
struct HostEnquiryRecord;
struct HostStatusRecord;

// The parameters of the reserved slots are the host's own; the extension
// does not read them.
class IBdaExtInterface {
public:
    // Declaration order is slot order: GetInfo is slot 0, OnSectionData 12 and the destructor 17.
    // A method inserted, removed or moved sends every later call to the wrong slot of the
    // extension's table.
    virtual bool GetInfo(HostOfflineInfo* info) = 0;
    virtual void ReservedCall1(int a, int b) = 0;
    virtual void ReservedCall2(int a, int b) = 0;
    virtual void SetChannel(const HostChannelRecord* record, int count) = 0;
    virtual bool ReservedQuery4(int a) = 0;
    virtual bool DoDiseqCommand(HostDiseqCommand* command) = 0;
    virtual bool ReservedSwitch6(bool value) = 0;
    virtual bool CI_EnableCI(bool enable) = 0;
    virtual bool CI_IsEnabled() = 0;
    virtual bool CI_OpenMmi(int slot) = 0;
    virtual bool CI_CloseMmi(int slot) = 0;
    virtual bool CI_MmiAnswer(unsigned char slot, int choice, const wchar_t* answer) = 0;
    virtual void OnSectionData(const unsigned char* section, int length) = 0;
    virtual bool ReservedQuery13(int a) = 0;
    virtual bool ReservedQuery14(int a) = 0;
    virtual bool ReservedQuery15(int a) = 0;
    virtual bool ReservedQuery16(int a) = 0;
    virtual ~IBdaExtInterface() {}
};

class IBdaExtHost {
public:
    // The order of these six is the callback table that the extension calls through, and also the
    // index into MsvcHostCalls::count, 0 for SendCommand up to 5 for OnCiStatus.
    virtual void SendCommand(const char* commandName, void* hModule) = 0;
    virtual int StartSectionFilter(unsigned short pmtPid, unsigned short programNumber) = 0;
    virtual void StopSectionFilter(int handle) = 0;
    virtual void ShowMmiMenu(const HostMenuRecord* menu) = 0;
    virtual void ShowMmiEnquiry(const HostEnquiryRecord* enquiry) = 0;
    virtual void OnCiStatus(const HostStatusRecord* status) = 0;

protected:
    // Protected and not virtual, so it adds no seventh slot and the object cannot be deleted
    // through this interface.
    ~IBdaExtHost() = default;
};

using CreateFn = IBdaExtInterface* (*)(const void* params);
using DestroyFn = void (*)(IBdaExtInterface* instance);
using GetOfflineInfoFn = bool (*)(void* reserved, HostOfflineInfo* info);

// A cast from void* adjusts nothing, so the pointer must be the one the create export returned,
// unchanged.
IBdaExtInterface* Instance(void* instance) { return static_cast<IBdaExtInterface*>(instance); }

// Every record the extension hands over starts with its 32-bit size.
uint32_t RecordSize(const void* record)
{
    // Reads the size byte by byte, lowest first, which needs neither the record's type nor its
    // alignment: 0x08 0x02 0x00 0x00 gives 8 | 2 << 8 = 520. The top byte is made unsigned before
    // the shift, since 0x80 or more shifted by 24 does not fit a signed int. A null record counts
    // as size 0.
    const unsigned char* bytes = static_cast<const unsigned char*>(record);
    if (bytes == nullptr) return 0;
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

class RecordingHost final : public IBdaExtHost {
public:
    // Must stay constexpr, or the constinit object below no longer compiles.
    constexpr RecordingHost() = default;

    void Reset(int firstFilterHandle)
    {
        // Plain writes clear the counts and the kept arguments alike, so a reset belongs before
        // the calls to be counted, not among them.
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&m_calls);
        for (size_t i = 0; i < sizeof(m_calls); ++i) bytes[i] = 0;
        __atomic_store_n(&m_nextHandle, firstFilterHandle, __ATOMIC_SEQ_CST);
    }
    void Seen(MsvcHostCalls* calls) const
    {
        *calls = m_calls;
        // The struct copy above brings the arguments; the counts are then read again atomically
        // and replace the copied ones. A call that arrives in between can show in a count before
        // its arguments show.
        for (int slot = 0; slot < 6; ++slot)
            calls->count[slot] = __atomic_load_n(&m_calls.count[slot], __ATOMIC_SEQ_CST);
    }

    void SendCommand(const char* commandName, void* hModule) override
    {
        // Keeps at most 63 characters, because i + 1 < 64 stops the loop with i at 63, where the
        // terminator goes. A null name is kept as an empty string, but the call still counts.
        size_t i = 0;
        for (; commandName != nullptr && commandName[i] != '\0' && i + 1 < sizeof(m_calls.lastCommand); ++i)
            m_calls.lastCommand[i] = commandName[i];
        m_calls.lastCommand[i] = '\0';
        m_calls.lastModule = hModule;
        // The count goes up after the arguments are stored, here and in the other callbacks, so a
        // thread that has seen it rise finds them in its next snapshot.
        Count(0);
    }
    int StartSectionFilter(unsigned short pmtPid, unsigned short programNumber) override
    {
        m_calls.lastPid = pmtPid;
        m_calls.lastProgramNumber = programNumber;
        Count(1);
        // The old value is returned, so after Reset(100) the calls answer 100, 101, 102, and two
        // threads never get the same handle.
        return __atomic_fetch_add(&m_nextHandle, 1, __ATOMIC_SEQ_CST);
    }
    void StopSectionFilter(int handle) override
    {
        m_calls.lastStoppedHandle = handle;
        Count(2);
    }
    void ShowMmiMenu(const HostMenuRecord* menu) override
    {
        // Menu, enquiry and status records share this one field; the counts of slots 3, 4 and 5
        // tell which of them arrived.
        m_calls.lastRecordSize = RecordSize(menu);
        Count(3);
    }
    void ShowMmiEnquiry(const HostEnquiryRecord* enquiry) override
    {
        m_calls.lastRecordSize = RecordSize(enquiry);
        Count(4);
    }
    void OnCiStatus(const HostStatusRecord* status) override
    {
        m_calls.lastRecordSize = RecordSize(status);
        Count(5);
    }

private:
    // The slot is not range-checked and must be 0 to 5.
    void Count(int slot) { __atomic_fetch_add(&m_calls.count[slot], 1, __ATOMIC_SEQ_CST); }

    MsvcHostCalls m_calls{};
    int m_nextHandle = 0;
};

// Constant-initialised: the test program's runtime runs no constructor of
// this object file.
constinit RecordingHost g_host;

}  // namespace

extern "C" {

void* MsvcHost_CreateInstance(void* createExport, const void* params)
{
    // The export's address travels as void* and gets its function type back here, so the call
    // itself is compiled to Microsoft's convention.
    return reinterpret_cast<CreateFn>(createExport)(params);
}
void MsvcHost_DestroyInstance(void* destroyExport, void* instance)
{
    reinterpret_cast<DestroyFn>(destroyExport)(Instance(instance));
}
bool MsvcHost_GetOfflineInfo(void* getOfflineInfoExport, void* reserved, void* info)
{
    return reinterpret_cast<GetOfflineInfoFn>(getOfflineInfoExport)(reserved, static_cast<HostOfflineInfo*>(info));
}

bool MsvcHost_GetInfo(void* instance, void* info)
{
    return Instance(instance)->GetInfo(static_cast<HostOfflineInfo*>(info));
}
// Fixed arguments fill the parameters of the reserved slots, so a test passes the instance alone.
void MsvcHost_ReservedCall1(void* instance) { Instance(instance)->ReservedCall1(-1, 0x5A5A5A5A); }
void MsvcHost_ReservedCall2(void* instance) { Instance(instance)->ReservedCall2(-1, 0x5A5A5A5A); }
void MsvcHost_SetChannel(void* instance, const void* record, int32_t count)
{
    Instance(instance)->SetChannel(static_cast<const HostChannelRecord*>(record), count);
}
bool MsvcHost_ReservedQuery4(void* instance) { return Instance(instance)->ReservedQuery4(-1); }
bool MsvcHost_DoDiseqCommand(void* instance, void* command)
{
    return Instance(instance)->DoDiseqCommand(static_cast<HostDiseqCommand*>(command));
}
bool MsvcHost_ReservedSwitch6(void* instance, bool value) { return Instance(instance)->ReservedSwitch6(value); }
bool MsvcHost_CI_EnableCI(void* instance, bool enable) { return Instance(instance)->CI_EnableCI(enable); }
bool MsvcHost_CI_IsEnabled(void* instance) { return Instance(instance)->CI_IsEnabled(); }
bool MsvcHost_CI_OpenMmi(void* instance, int32_t slot) { return Instance(instance)->CI_OpenMmi(slot); }
bool MsvcHost_CI_CloseMmi(void* instance, int32_t slot) { return Instance(instance)->CI_CloseMmi(slot); }
bool MsvcHost_CI_MmiAnswer(void* instance, uint8_t slot, int32_t choice, const char16_t* answer)
{
    // wchar_t is 16 bits wide in Microsoft's ABI.
    return Instance(instance)->CI_MmiAnswer(slot, choice, reinterpret_cast<const wchar_t*>(answer));
}
void MsvcHost_OnSectionData(void* instance, const uint8_t* section, int32_t length)
{
    Instance(instance)->OnSectionData(section, length);
}
bool MsvcHost_ReservedQuery13(void* instance) { return Instance(instance)->ReservedQuery13(-1); }
bool MsvcHost_ReservedQuery14(void* instance) { return Instance(instance)->ReservedQuery14(-1); }
bool MsvcHost_ReservedQuery15(void* instance) { return Instance(instance)->ReservedQuery15(-1); }
bool MsvcHost_ReservedQuery16(void* instance) { return Instance(instance)->ReservedQuery16(-1); }
// Ends the instance's life, as the destroy export does, so use one or the other for an instance.
// On null, `delete` does nothing and no slot is called.
void MsvcHost_Delete(void* instance) { delete Instance(instance); }

// Converted to the interface before it becomes void*, so the address handed out is that of the
// IBdaExtHost part, whose table the extension calls through. The object is static and nobody frees
// it.
void* MsvcHost_Callbacks() { return static_cast<IBdaExtHost*>(&g_host); }
void MsvcHost_ResetCallbacks(int32_t firstFilterHandle) { g_host.Reset(firstFilterHandle); }
void MsvcHost_CallbacksSeen(MsvcHostCalls* calls) { g_host.Seen(calls); }

}
