// Call sites of a host built with Microsoft's compiler, for the tests: the
// host's code lives in MsvcHost.cpp, which is compiled for Microsoft's C++ ABI
// and linked into a mingw test program. Only C linkage and plain types cross
// between the two, so this header is read by both compilers.
#pragma once

#include <stdint.h>

extern "C" {

// The DLL's exports, called from the host's code through the pointers that
// GetProcAddress gave.
void* MsvcHost_CreateInstance(void* createExport, const void* params);
void MsvcHost_DestroyInstance(void* destroyExport, void* instance);
bool MsvcHost_GetOfflineInfo(void* getOfflineInfoExport, void* reserved, void* info);

// The instance's slots, each called through the host's own declaration of the
// interface; `instance` is what the create export returned.
bool MsvcHost_GetInfo(void* instance, void* info);                                       // 0
void MsvcHost_ReservedCall1(void* instance);                                             // 1
void MsvcHost_ReservedCall2(void* instance);                                             // 2
void MsvcHost_SetChannel(void* instance, const void* record, int32_t count);             // 3
bool MsvcHost_ReservedQuery4(void* instance);                                            // 4
bool MsvcHost_DoDiseqCommand(void* instance, void* command);                             // 5
bool MsvcHost_ReservedSwitch6(void* instance, bool value);                               // 6
bool MsvcHost_CI_EnableCI(void* instance, bool enable);                                  // 7
bool MsvcHost_CI_IsEnabled(void* instance);                                              // 8
bool MsvcHost_CI_OpenMmi(void* instance, int32_t slot);                                  // 9
bool MsvcHost_CI_CloseMmi(void* instance, int32_t slot);                                 // 10
bool MsvcHost_CI_MmiAnswer(void* instance, uint8_t slot, int32_t choice, const char16_t* answer);  // 11
void MsvcHost_OnSectionData(void* instance, const uint8_t* section, int32_t length);     // 12
bool MsvcHost_ReservedQuery13(void* instance);                                           // 13
bool MsvcHost_ReservedQuery14(void* instance);                                           // 14
bool MsvcHost_ReservedQuery15(void* instance);                                           // 15
bool MsvcHost_ReservedQuery16(void* instance);                                           // 16
void MsvcHost_Delete(void* instance);                                                    // 17, as `delete`

// The host's callback object, implemented by the host's code: it counts the
// calls of each of its six operations and keeps the last arguments. It may be
// called on any thread; the counts are atomic, the rest is the last writer's.
struct MsvcHostCalls {
    int32_t count[6];                // by slot
    char lastCommand[64];            // SendCommand, cut to fit
    void* lastModule;
    uint16_t lastPid;                // StartSectionFilter
    uint16_t lastProgramNumber;
    int32_t lastStoppedHandle;       // StopSectionFilter
    uint32_t lastRecordSize;         // cbSize of the last menu, enquiry or status record
};
void* MsvcHost_Callbacks();          // the object to put into the creation record
void MsvcHost_ResetCallbacks(int32_t firstFilterHandle);  // StartSectionFilter answers this, then one more each call
void MsvcHost_CallbacksSeen(MsvcHostCalls* calls);

}
