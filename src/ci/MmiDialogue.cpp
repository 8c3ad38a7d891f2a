// The CI module's MMI dialogue with the host's user interface.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "ci/CallbacksInFlight.h"
#include "ci/CiFlags.h"
#include "ci/CiSession.h"
#include "ci/MmiRecords.h"
#include "diag/DetailLog.h"

using Microsoft::WRL::ComPtr;

namespace {

// The result of a component call that could not be made.
constexpr HRESULT kNoInterface = E_FAIL;
constexpr int kSavedMenuWaits = 1000;
constexpr DWORD kSavedMenuWaitMs = 10;

// A menu or list as the host is shown it: its headings, then its items.
void MenuDetail(const MmiMenuRecord& record, bool shown)
{
    DetailLine("mmi %s items=%ld host=%s title=%s subtitle=%s bottom=%s", record.isMenu ? "menu" : "list",
               static_cast<long>(record.itemCount), shown ? "shown" : "not-shown",
               DetailQuoted(record.title, std::size(record.title), kDetailTextChars).c_str(),
               DetailQuoted(record.subtitle, std::size(record.subtitle), kDetailTextChars).c_str(),
               DetailQuoted(record.bottom, std::size(record.bottom), kDetailTextChars).c_str());
    const int32_t items = record.itemCount < 0 ? 0 : record.itemCount;
    for (int32_t i = 0; i < items && i < static_cast<int32_t>(std::size(record.items)); ++i)
        DetailLine("mmi item n=%ld text=%s", static_cast<long>(i) + 1,
                   DetailQuoted(record.items[i], std::size(record.items[i]), kDetailTextChars).c_str());
}

// "0x%08lX" of a call's result, or "none" when no call was made.
struct ResultText {
    explicit ResultText(const HRESULT* hr)
    {
        if (hr != nullptr) snprintf(text, sizeof(text), "0x%08lX", DetailResult(*hr));
    }
    char text[16] = "none";
};

}  // namespace

void CMmiDialogue::ResetLocked()
{
    m_nMenuDepth = -1;
    m_bMmiOpen = false;
    m_lMmiPending = 0;
    m_lLastEnquiryBlind = -1;
    // cppcheck-suppress memsetClassFloat ; the doubles are IEEE 754, whose zero bytes are 0.0
    std::memset(&m_SavedMenu, 0, sizeof(m_SavedMenu));
}

void CMmiDialogue::OnModuleRemovedLocked()
{
    m_nMenuDepth = -1;
    // cppcheck-suppress memsetClassFloat ; the doubles are IEEE 754, whose zero bytes are 0.0
    std::memset(&m_SavedMenu, 0, sizeof(m_SavedMenu));
}

void CMmiDialogue::MarkPending()
{
    SetFlagIfClear(&m_lMmiPending);
    m_session.WakeWatchdog();
}

HRESULT CMmiDialogue::UpdateMMI(const CIMMIObject* object)
{
    // No object: refused before anything is touched, the pending request too.
    if (object == nullptr) return E_POINTER;
    CCallbackInFlight inFlight(m_session.m_nLife);
    IBdaExtHost* const host = m_session.m_pHost;
    // Any object counts as the module's reply.
    ClearFlagIfSet(&m_lMmiPending);
    InterlockedIncrement(&m_lMmiReplies);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(object);
    ChannelTag tag;  // NOLINT(cppcoreguidelines-pro-type-member-init): copied under the lock next
    {
        ExclusiveLock lock(m_session.m_lock);
        tag = m_session.m_ChannelTag;
    }

    // The host call comes last: the host may destroy the instance from
    // inside it, so the menu is saved before it is shown.
    switch (object->type) {
    case CI_MMI_MENU:
    case CI_MMI_LIST: {
        MmiMenuRecord record{};
        BuildMmiMenuRecord(bytes, tag, record);
        bool show = false;
        {
            ExclusiveLock lock(m_session.m_lock);
            // An object still on its way while the CI is switched off does
            // not fill the copy that the switch-off has just emptied.
            if (object->type == CI_MMI_MENU && m_session.m_pCIAPI && !MmiSavedMenuPresent(m_SavedMenu))
                m_SavedMenu = record;
            show = !m_session.m_bCallbacksClosed;
            if (show) inFlight.ReachHostCall();
        }
        if (DetailOn()) MenuDetail(record, host != nullptr && show);
        if (host != nullptr && show) host->ShowMmiMenu(&record);
        break;
    }
    case CI_MMI_ENQUIRY: {
        MmiEnquiryRecord record{};
        BuildMmiEnquiryRecord(bytes, tag, record);
        if (DetailOn()) InterlockedExchange(&m_lLastEnquiryBlind, record.blind != 0 ? 1 : 0);
        const bool shown = host != nullptr && m_session.OpenForHostCall(inFlight);
        // The detail line uses the record alone: once the host call is
        // reached, nothing of the session may be touched.
        if (DetailOn())
            DetailLine("mmi enquiry length=%lu blind=%d host=%s", static_cast<unsigned long>(record.answerLength),
                       record.blind != 0 ? 1 : 0, shown ? "shown" : "not-shown");
        if (shown) host->ShowMmiEnquiry(&record);
        break;
    }
    default:
        if (DetailOn()) DetailLine("mmi object type=%u ignored", static_cast<unsigned>(object->type));
        break;
    }
    return 0;
}

bool CMmiDialogue::CI_OpenMmi(int32_t slot)
{
    IBdaExtHost* const host = m_session.m_pHost;
    ComPtr<ICIMMIAPI> mmi;
    bool ask = false;
    CiStatusRecord status;  // NOLINT(cppcoreguidelines-pro-type-member-init): copied on every path that uses it
    {
        ExclusiveLock lock(m_session.m_lock);
        if (!m_session.m_bIsCiEnabled || slot != 0) return false;
        if (m_bMmiOpen) return true;
        if (m_session.m_CiStatus.state == 2) {
            if (m_nMenuDepth != 0) {
                ask = true;
                mmi = m_session.m_pCIMMIAPI;
                m_nMenuDepth = 0;
            }
            m_bMmiOpen = true;
        }
        status = m_session.m_CiStatus;
    }
    HRESULT result = S_OK;
    if (ask) {
        // Pending before the request, so that a reply during the call clears it.
        MarkPending();
        result = mmi ? mmi->EnterMenu(0) : kNoInterface;
        mmi.Reset();
    }
    if (host != nullptr) host->OnCiStatus(&status);
    return result == S_OK;
}

bool CMmiDialogue::CI_CloseMmi(int32_t slot)
{
    ComPtr<ICIMMIAPI> mmi;
    {
        ExclusiveLock lock(m_session.m_lock);
        if (!m_session.m_bIsCiEnabled || slot != 0) return false;
        m_nMenuDepth = -1;
        m_bMmiOpen = false;
        mmi = m_session.m_pCIMMIAPI;
    }
    const HRESULT result = mmi ? mmi->CloseMMI(0) : kNoInterface;
    ClearFlagIfSet(&m_lMmiPending);
    return result == S_OK;
}

bool CMmiDialogue::CI_MmiAnswer(uint8_t slot, int32_t choice, const char16_t* answer)
{
    const ComPtr<ICIMMIAPI> mmi = m_session.MmiInterface();

    // An answer to an enquiry; a null or empty answer is a menu choice.
    if (answer != nullptr && answer[0] != 0) {
        uint8_t buffer[kMmiAnswerSize];
        const size_t count = NarrowMmiAnswer(answer, buffer);
        // Read before the call, which is the last use of the dialogue here.
        const LONG blind = m_lLastEnquiryBlind;
        const HRESULT result = mmi ? mmi->AnswerEnquiry(slot, buffer, count) : kNoInterface;
        // The answer may be a PIN: nothing of it stays on the stack.
        SecureZeroMemory(buffer, sizeof(buffer));
        // The answer is a secret (a PIN): only its length is written.
        if (DetailOn()) {
            DetailLine("mmi answer enquiry length=%lu blind=%s sent=%d result=%s", static_cast<unsigned long>(count),
                       blind < 0 ? "unknown" : blind != 0 ? "1" : "0", mmi ? 1 : 0,
                       ResultText(mmi ? &result : nullptr).text);
        }
        return result == S_OK;
    }

    enum class Step { Select, Up, TopMenu, SavedMenu } step;
    {
        ExclusiveLock lock(m_session.m_lock);
        if (choice != 0) {
            step = Step::Select;
            ++m_nMenuDepth;
        } else if (m_nMenuDepth > 1) {
            step = Step::Up;
            --m_nMenuDepth;
        } else if (m_nMenuDepth != 0) {
            step = Step::TopMenu;
            m_nMenuDepth = 0;
        } else {
            step = Step::SavedMenu;
        }
    }

    if (step == Step::SavedMenu) {
        if (DetailOn()) DetailLine("mmi answer choice=%ld step=saved-menu result=none", static_cast<long>(choice));
        ShowSavedMenu();  // no call to the component
        MarkPending();
        return true;
    }
    // Pending before the request, so that a reply during the call clears it.
    MarkPending();
    HRESULT result = kNoInterface;
    if (mmi) {
        switch (step) {
        case Step::Select: result = mmi->SelectMenuItem(slot, choice); break;
        case Step::Up: result = mmi->SelectMenuItem(slot, 0); break;
        default: result = mmi->EnterMenu(slot); break;
        }
    }
    if (DetailOn()) {
        static constexpr const char* kStepNames[] = {"select", "up", "top-menu", "saved-menu"};
        DetailLine("mmi answer choice=%ld step=%s result=%s", static_cast<long>(choice),
                   kStepNames[static_cast<int>(step)], ResultText(mmi ? &result : nullptr).text);
    }
    return result == S_OK;
}

// Back at the top level: the saved menu is shown again on the host's thread,
// once it is there or after 1,000 waits of 10 ms, whatever it then holds.
void CMmiDialogue::ShowSavedMenu()
{
    // Checked and copied under one lock, so that a status message that drops
    // the saved copy in between cannot leave an empty record to show.
    MmiMenuRecord saved;  // NOLINT(cppcoreguidelines-pro-type-member-init): copied under the lock below
    for (int waits = 0;; ++waits) {
        {
            ExclusiveLock lock(m_session.m_lock);
            if (waits == kSavedMenuWaits || MmiSavedMenuPresent(m_SavedMenu)) {
                saved = m_SavedMenu;
                break;
            }
        }
        Sleep(kSavedMenuWaitMs);
    }
    if (m_session.m_pHost != nullptr) m_session.m_pHost->ShowMmiMenu(&saved);
}
