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
// A switch is decided and begun under one hold of the lock, so that each
// takes effect whole against the others. The component's switching calls
// (creation, registrations, launch, close) are made by one thread at a time,
// the holder of the switch claim (SwitchClaim), which is no lock: nobody
// ever waits for it, so it cannot close a cycle with a callback or a host
// call, whichever thread they come on and whatever they call.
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
#include "ci/PmtSection.h"
#include "ci/MmiDialogue.h"
#include "ci/SectionTally.h"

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

    // The right to make the switching calls on the current component (its
    // creation, registrations and launch): a switch-on holds it from its
    // decision until its MMI callback is registered, a module-ready message
    // while it registers that callback. It lives on its thread's stack;
    // m_pSwitchClaim points to the one that holds it. Nobody waits for it:
    // a switch-on finding it held is skipped, a module-ready message leaves
    // its registration owed to the holder, and a switch-off that takes the
    // component out leaves its close to the holder's thread, which makes it
    // after its own call (unless the switch-off runs inside that call, on
    // the same thread, and closes at once).
    struct SwitchClaim {
        const DWORD threadId = GetCurrentThreadId();
        bool closeOwed = false;     // the holder closes the component
        bool closedInside = false;  // closed inside the holder's call
    };
    // What a switch-off takes out of the fields, under the lock.
    struct TakenComponent {
        Microsoft::WRL::ComPtr<ICIMMIAPI> mmi;
        Microsoft::WRL::ComPtr<ICIAPI> api;
        int32_t filter = -1;
        bool close = true;  // false: the claim's thread closes it
        ci::IgnoredSectionLines ignored;  // the detail log's count, written outside the lock
    };

    void SwitchOn(SwitchClaim& claim, const std::string& launchDisplayName, IBaseFilter* launchFilter);
    void RegisterMmiCallBack(SwitchClaim& claim, const Microsoft::WRL::ComPtr<ICIMMIAPI>& mmi,
                             const Microsoft::WRL::ComPtr<ICIAPI>& api, bool startWatchdog,
                             const CCallbackInFlight* inFlight);
    void TakeComponentLocked(TakenComponent& taken);
    void SwitchOff(TakenComponent& taken);
    // Touches nothing of the session.
    static void Close(const Microsoft::WRL::ComPtr<ICIMMIAPI>& mmi, const Microsoft::WRL::ComPtr<ICIAPI>& api);
    void StopSectionFilter(int32_t handle);
    // The detail log's count of the sections ignored (m_SectionTally).
    void TallySectionLocked(const ci::PmtSectionView& view, int32_t length, bool matched, bool sent, int32_t filter,
                            ci::IgnoredSectionLines& lines);
    static void WriteSectionLines(const ci::IgnoredSectionLines& lines);
    static void StatusDetail(const CIStatusMsg* msg, const CiStatusRecord* shown, const char* reason);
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
    // A module-ready message came before m_pCIMMIAPI, or while another
    // thread held the switch claim: register once the holder can.
    bool m_bMmiCallBackOwed = false;
    SwitchClaim* m_pSwitchClaim = nullptr;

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
    // Counted only while the detail log is on.
    ci::IgnoredSectionTally m_SectionTally;
    ChannelRecord m_Channel{};
    ChannelTag m_ChannelTag{};
    CiStatusRecord m_CiStatus{};

    CMmiDialogue m_Mmi{*this};

    // Set by the destruction before it waits for the callbacks in flight.
    bool m_bCallbacksClosed = false;
    // This session's life, to which its callbacks in flight belong.
    const uint64_t m_nLife = CCallbackInFlight::NewLife();
};
