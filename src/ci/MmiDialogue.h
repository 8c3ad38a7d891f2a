// The CI module's MMI dialogue: the module's menus, lists and enquiries shown
// to the host, the user's choices and answers sent back to the module, the
// depth in the module's menus and the saved top-level menu.
#pragma once

#include <windows.h>

#include <cstdint>

#include "BdaExt.h"
#include "ci/CIApi.h"

class CCiSession;

class CMmiDialogue {
public:
    explicit CMmiDialogue(CCiSession& session) : m_session(session) {}
    CMmiDialogue(const CMmiDialogue&) = delete;
    CMmiDialogue& operator=(const CMmiDialogue&) = delete;

    // On a thread of the CI component; always 0.
    HRESULT UpdateMMI(const CIMMIObject* object);

    // The host's operations, on its threads. Only slot 0 is served; each
    // answers false when the component's call failed (or could not be
    // made), the dialogue's state having changed as on success.
    bool CI_OpenMmi(int32_t slot);
    bool CI_CloseMmi(int32_t slot);
    bool CI_MmiAnswer(uint8_t slot, int32_t choice, const char16_t* answer);

    // Non-zero while a request awaits the module's reply; the watchdog reads it.
    LONG MmiPending() const { return m_lMmiPending; }
    // Counts the objects received, so that the watchdog restarts its count
    // at every reply, also one followed at once by the next request.
    LONG MmiReplies() const { return m_lMmiReplies; }

private:
    friend class CCiSession;
    friend class KelvoraBdaExtProbe;

    // These run under the session's lock.
    void ResetLocked();                  // CI switch-off
    void OnModuleRemovedLocked();        // a type-0 status message
    void OnWatchdogTimeoutLocked() { m_nMenuDepth = 0; }

    // Marks a request as pending and wakes an idle watchdog.
    void MarkPending();
    void ShowSavedMenu();

    CCiSession& m_session;
    int32_t m_nMenuDepth = -1;
    bool m_bMmiOpen = false;
    volatile LONG m_lMmiPending = 0;
    volatile LONG m_lMmiReplies = 0;
    // Whether the last enquiry shown was blind (-1: none yet), for the
    // detail line of its answer; kept only while the detail log is on.
    volatile LONG m_lLastEnquiryBlind = -1;
    MmiMenuRecord m_SavedMenu{};
};
