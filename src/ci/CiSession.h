// The Common Interface of one tuner: the vendor CI component's interfaces,
// the switch on and off, the module's status for the host, the CA PMT of the
// current channel, the MMI dialogue and the watchdog that asks the module
// for its menu again when a request goes unanswered.
//
// Threads: the host calls on its own threads, the component calls back on
// its threads, the watchdog runs on a thread of its own. One lock guards the
// fields; it is held only for short copies and never while the host or the
// component is called, so that neither can deadlock against its own calls
// into us. The host is handed copies of the records, never a record another
// thread may be writing. Interfaces are taken out under the lock with a
// reference of the caller's own, so a switch-off never releases one that
// another thread is still calling. Nothing is written to the log under the
// lock, so that a slow log holds up no other thread's CI call.
//
// A call to the host or the component is the last use of the session on
// its path, or the path is one that the destruction waits for: the
// component's callbacks count as in flight (CCallbackInFlight) until they
// reach their call into the host, and the destruction waits for them, with
// a time limit.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>

#include "BdaExt.h"
#include "base/UniqueHandle.h"
#include "ci/CIApi.h"
#include "ci/CallbacksInFlight.h"
#include "ci/ChannelTag.h"
#include "ci/MmiDialogue.h"

class CCiSession {
public:
    // The two callbacks are the instance's sub-objects that the component
    // calls back; the host may be null.
    CCiSession(IBdaExtHost* pHost, ICIMsgCallBack* pMsgCallBack, ICIMMICallBack* pMmiCallBack);
    CCiSession(const CCiSession&) = delete;
    CCiSession& operator=(const CCiSession&) = delete;
    ~CCiSession();

    // Always true. Switching on launches the component on the given filter.
    bool CI_EnableCI(bool enable, const std::string& launchDisplayName, IBaseFilter* launchFilter);
    bool CI_IsEnabled() const;
    // On a thread of the CI component.
    HRESULT UpdateCIStatus(const CIStatusMsg* msg);

    void SetChannel(const ChannelRecord* record, int32_t count);
    void OnSectionData(const uint8_t* section, int32_t length);
    // Stops the current filter and asks the host for one on this PID and
    // service id; answers its handle, which the caller stores (-1 without a
    // host).
    int32_t StartPmtFilter(uint16_t pid, uint16_t serviceId);
    void StopPmtFilter();

    // Destruction: ends the watchdog and starts none again. False when its
    // thread has not ended within 10 s and may still touch the session, whose
    // memory must then be kept.
    bool StopCIWatchdog();
    // Destruction, after the switch-off: no callback calls the host any
    // more, and those on other threads that have not yet reached their host
    // call are waited for, at most 10 s. False when some have not by then
    // and may still touch the session, whose memory must then be kept.
    bool EndCallbacks();

    CMmiDialogue& Mmi() { return m_Mmi; }

private:
    friend class CMmiDialogue;
    friend class KelvoraBdaExtProbe;

    bool SwitchOn(const std::string& launchDisplayName, IBaseFilter* launchFilter);
    static bool AlreadyInitialized();
    void RegisterMmiCallBack(const Microsoft::WRL::ComPtr<ICIMMIAPI>& mmi, uint32_t switchOffs, bool startWatchdog,
                             const CCallbackInFlight* inFlight);
    void StopSectionFilter(int32_t handle);
    void SwitchOff();
    void StartWatchdogLocked();
    void WakeWatchdog();
    void WakeWatchdogLocked();
    static DWORD WINAPI CIWatchdogThreadProc(LPVOID session);
    void CIWatchdog();
    Microsoft::WRL::ComPtr<ICIMMIAPI> MmiInterface();
    // False once the destruction has begun: a callback then leaves the host
    // alone. True before: the callback's host call, which follows, is its
    // last use of the session, and the destruction no longer waits for it.
    bool OpenForHostCall(CCallbackInFlight& inFlight) const;

    IBdaExtHost* const m_pHost;                   // not owned
    ICIMsgCallBack* const m_pMsgCallBack;
    ICIMMICallBack* const m_pMmiCallBack;
    mutable SRWLOCK m_lock = SRWLOCK_INIT;

    Microsoft::WRL::ComPtr<ICIAPI> m_pCIAPI;
    Microsoft::WRL::ComPtr<ICIMMIAPI> m_pCIMMIAPI;
    bool m_bIsCiEnabled = false;
    // A module-ready message came before m_pCIMMIAPI: register once it is there.
    bool m_bMmiCallBackOwed = false;

    UniqueHandle m_hCIWatchdog;
    // Signalled when a request becomes pending and when the loop is to end,
    // so that an idle watchdog waits without waking. Made, under the lock,
    // with the first watchdog thread.
    UniqueHandle m_hWatchdogWake;
    volatile LONG m_lWatchdogStopped = 1;
    volatile LONG m_lWatchdogRun = 0;
    // The thread of m_hCIWatchdog is still in its loop; it decides to leave
    // under the lock, so a new module-ready message either finds it looping
    // or knows it has left.
    bool m_bWatchdogLooping = false;
    // Destruction has begun: no watchdog is started any more.
    bool m_bWatchdogClosed = false;

    int32_t m_nPmtFilter = -1;
    bool m_bPmtArmed = true;
    ChannelRecord m_Channel{};
    ChannelTag m_ChannelTag{};
    CiStatusRecord m_CiStatus{};

    CMmiDialogue m_Mmi{*this};

    // Counts the switch-offs, so that a registration of the MMI callback made
    // outside the lock can tell whether a switch-off has passed meanwhile.
    uint32_t m_nSwitchOffs = 0;
    // Set by the destruction before it waits for the callbacks in flight.
    bool m_bCallbacksClosed = false;
    // This session's life, to which its callbacks in flight belong.
    const uint64_t m_nLife = CCallbackInFlight::NewLife();
};
