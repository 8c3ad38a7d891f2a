/*
 * Records the COM calls made on the component and hands messages to the registered callbacks. The
 * interface methods fill a CiCall and pass it to Record, which stores it, picks the answer and
 * runs the call hook. Messages get a rising ticket in Post, DeliveryLoop works them off in that
 * order, and WaitFor and WaitUntilIdle watch m_doneTicket to learn how far it has come. One mutex
 * guards the log, the callbacks and the queue, and one condition variable announces changes. Hooks
 * and callbacks run with the mutex released, so they can call back into the component.
 */
#include "sim/SimCiComponent.h"

#include <algorithm>
#include <cstring>

#include "support/GuardedBuffer.h"

namespace sim {

namespace {

constexpr size_t kTextSize = 256;

// Gives the place in m_results, which has four entries. The -1 marks kinds whose answer is not
// kept there, so test for it before indexing.
int ResultIndex(CiCall::Kind kind)
{
    switch (kind) {
    case CiCall::EnterMenu: return 0;
    case CiCall::CloseMMI: return 1;
    case CiCall::AnswerEnquiry: return 2;
    case CiCall::SelectMenuItem: return 3;
    default: return -1;
    }
}

CiCall MakeCall(CiCall::Kind kind)
{
    CiCall call;
    call.kind = kind;
    return call;
}

}  // namespace

// The names stand in the order of CiCall::Kind and the kind is the index, unchecked: a new kind
// needs its name at the same place.
const char* CiCallName(CiCall::Kind kind)
{
    static const char* const names[] = {"RegisterMsgCallBack", "LaunchCIAPI", "CloseCI", "SendPMT",
                                        "RegisterMMICallBack", "EnterMenu", "CloseMMI", "AnswerEnquiry",
                                        "SelectMenuItem"};
    return names[kind];
}

std::vector<uint8_t> CiStatusMessage(uint8_t type, uint8_t param, const std::string& moduleName)
{
    // The zero fill supplies the closing NUL: type 2 with "CAM" takes 2 + 3 + 1 = 6 bytes, of
    // which the copy below writes three. For other types the name is ignored.
    std::vector<uint8_t> msg(type == 2 ? 2 + moduleName.size() + 1 : 2, 0);
    msg[0] = type;
    msg[1] = param;
    if (type == 2) std::memcpy(msg.data() + 2, moduleName.data(), moduleName.size());
    return msg;
}

std::vector<uint8_t> CiMmiMenuObject(uint8_t type, uint8_t param, const std::vector<std::string>& texts,
                                     int announced)
{
    std::vector<uint8_t> object(8 + kTextSize * texts.size(), 0);
    object[0] = type;
    object[1] = param;
    // The announced count may differ from the texts present. Two texts make 8 + 2 * 256 = 520
    // bytes; with `announced` 3, byte 6 says 3 and a reader that trusts it runs past the end.
    object[6] = static_cast<uint8_t>(announced >= 0 ? announced : static_cast<int>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
        std::memcpy(object.data() + 8 + kTextSize * i, texts[i].data(), std::min(texts[i].size(), kTextSize));
    return object;
}

std::vector<uint8_t> CiMmiEnquiryObject(uint8_t param, bool blind, uint8_t answerLength, uint8_t flags)
{
    // The mask keeps `flags` from setting the blind bit: flags 0xFF without blind gives 0x7F,
    // flags 0x01 with blind gives 0x81.
    return {5, param, 0, 0, 0, 0, static_cast<uint8_t>((flags & 0x7F) | (blind ? 0x80 : 0)), answerLength};
}

// The thread may run before the constructor ends, so the members DeliveryLoop uses must stay
// declared ahead of m_thread, which is initialised after them.
SimCiComponent::SimCiComponent() : m_thread([this] { DeliveryLoop(); }) {}

// Setting m_stop under the mutex keeps the thread from missing the wake-up between its test and
// its sleep. The loop still works off what is queued before it returns, so the join can take as
// long as those deliveries.
SimCiComponent::~SimCiComponent()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

std::vector<CiCall> SimCiComponent::Calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<CiCall> SimCiComponent::Calls(CiCall::Kind kind) const
{
    // Calls() locks and returns a copy, so the filtering needs no lock. Taking the mutex here as
    // well would deadlock, since it is not recursive.
    std::vector<CiCall> all = Calls();
    all.erase(std::remove_if(all.begin(), all.end(), [kind](const CiCall& c) { return c.kind != kind; }), all.end());
    return all;
}

void SimCiComponent::ClearCalls()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

bool SimCiComponent::MsgCallBackRegistered() const
{
    std::lock_guard lock(m_mutex);
    return m_msgCallBack != nullptr;
}

bool SimCiComponent::MmiCallBackRegistered() const
{
    std::lock_guard lock(m_mutex);
    return m_mmiCallBack != nullptr;
}

void SimCiComponent::SetResult(CiCall::Kind kind, HRESULT hr)
{
    const int index = ResultIndex(kind);
    if (index < 0) return;
    std::lock_guard lock(m_mutex);
    m_results[index] = hr;
}

void SimCiComponent::SetCallHook(std::function<void(const CiCall&)> hook)
{
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

// Stores the call, then runs the hook. `result` is the answer for kinds without an entry in
// m_results; for the four MMI operations the entry replaces it. The entry is read before the hook
// runs, so a SetResult made in the hook counts from the next call on.
HRESULT SimCiComponent::Record(CiCall call, HRESULT result)
{
    if (RefCount() <= 0) ++m_callsWhileReleased;
    call.threadId = GetCurrentThreadId();
    call.tick = GetTickCount64();
    std::function<void(const CiCall&)> hook;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
        // A copy, to be called after the lock is gone: a hook that sends a message needs the mutex
        // itself and waits for the delivery thread, which needs it too.
        hook = m_hook;
        const int index = ResultIndex(call.kind);
        if (index >= 0) result = m_results[index];
    }
    if (hook) hook(call);
    return result;
}

void SimCiComponent::WaitForDeliveryLocked(std::unique_lock<std::mutex>& lock)
{
    if (!m_unregisterWaits) return;
    // A delivering thread waits for no other: two of them would wait for each other.
    const DWORD self = GetCurrentThreadId();
    if (self == m_deliveryThreadId || m_directDeliveries.count(self) != 0) return;
    // The wait gives up the mutex, so running deliveries can finish. It does not tell the two
    // callbacks apart: unregistering the message callback also waits for an MMI delivery.
    m_changed.wait(lock, [this] { return !m_delivering && m_directDeliveries.empty(); });
}

STDMETHODIMP SimCiComponent::RegisterMsgCallBack(SimCiMsgCallBack* callback)
{
    CiCall call = MakeCall(CiCall::RegisterMsgCallBack);
    call.pointer = callback;
    RunRegisterHook(call);
    {
        std::unique_lock lock(m_mutex);
        // The pointer changes before the wait, so a delivery that starts meanwhile already finds
        // null. The call enters the log only after the wait is over.
        m_msgCallBack = callback;
        if (callback == nullptr) WaitForDeliveryLocked(lock);
    }
    return Record(call, S_OK);
}

STDMETHODIMP SimCiComponent::LaunchCIAPI(const char* displayName, IBaseFilter* filter, DWORD reserved)
{
    CiCall call = MakeCall(CiCall::LaunchCIAPI);
    call.displayName = displayName != nullptr ? displayName : "(null)";
    call.pointer = filter;
    call.value = reserved;
    return Record(call, m_launchResult);
}

STDMETHODIMP SimCiComponent::CloseCI()
{
    {
        // Both pointers go under one lock and one wait covers both. The block must end before
        // Record, which locks the same mutex.
        std::unique_lock lock(m_mutex);
        m_msgCallBack = nullptr;
        m_mmiCallBack = nullptr;
        WaitForDeliveryLocked(lock);
    }
    return Record(MakeCall(CiCall::CloseCI), S_OK);
}

STDMETHODIMP SimCiComponent::SendPMT(const uint8_t* pmtBuffer, DWORD one, WORD programNumber)
{
    CiCall call = MakeCall(CiCall::SendPMT);
    call.value = one;
    call.programNumber = programNumber;
    if (pmtBuffer != nullptr) {
        // 13 bytes: three reserved, the 16-bit length, the section's address.
        std::memcpy(call.reserved, pmtBuffer, 3);
        std::memcpy(&call.sectionLength, pmtBuffer + 3, 2);
        const uint8_t* section = nullptr;
        // The address starts at offset 5, which is not aligned for a pointer, hence the memcpy.
        // The eight bytes assume a 64-bit build.
        std::memcpy(&section, pmtBuffer + 5, 8);
        call.pointer = section;
        // Copies the section during the call, so the record does not depend on the caller's memory
        // afterwards. The buffer's length field alone decides how much is read.
        if (section != nullptr) call.bytes.assign(section, section + call.sectionLength);
    }
    return Record(call, S_OK);
}

STDMETHODIMP SimCiComponent::RegisterMMICallBack(SimCiMmiCallBack* callback)
{
    CiCall call = MakeCall(CiCall::RegisterMMICallBack);
    call.pointer = callback;
    RunRegisterHook(call);
    {
        std::unique_lock lock(m_mutex);
        m_mmiCallBack = callback;
        if (callback == nullptr) WaitForDeliveryLocked(lock);
    }
    return Record(call, S_OK);
}

STDMETHODIMP SimCiComponent::EnterMenu(BYTE slot)
{
    CiCall call = MakeCall(CiCall::EnterMenu);
    call.slot = slot;
    return Record(call, S_OK);
}

STDMETHODIMP SimCiComponent::CloseMMI(BYTE slot)
{
    CiCall call = MakeCall(CiCall::CloseMMI);
    call.slot = slot;
    return Record(call, S_OK);
}

STDMETHODIMP SimCiComponent::AnswerEnquiry(BYTE slot, const BYTE* answer, ULONGLONG count)
{
    CiCall call = MakeCall(CiCall::AnswerEnquiry);
    call.slot = slot;
    call.value = count;
    // A null answer leaves `bytes` empty while `value` still holds the count given, so the two can
    // disagree in the record.
    if (answer != nullptr) call.bytes.assign(answer, answer + count);
    return Record(call, S_OK);
}

STDMETHODIMP SimCiComponent::SelectMenuItem(BYTE slot, LONG choice)
{
    CiCall call = MakeCall(CiCall::SelectMenuItem);
    call.slot = slot;
    call.choice = choice;
    return Record(call, S_OK);
}

uint64_t SimCiComponent::Post(bool mmi, const std::vector<uint8_t>& bytes, bool awaited)
{
    uint64_t ticket = 0;
    {
        std::lock_guard lock(m_mutex);
        // Ticket and queue place are taken under one lock, so queue order is ticket order. That is
        // what lets a single m_doneTicket stand for all earlier tickets.
        ticket = m_nextTicket++;
        m_queue.push_back({mmi, bytes, ticket, awaited});
    }
    m_changed.notify_all();
    return ticket;
}

// Must not run on the delivery thread, which would then wait for a ticket it has to work off
// itself. The test is >= because later tickets may be done before the waiter wakes. The outcome is
// erased once read, so each awaited ticket can be waited for once.
SimCiComponent::Outcome SimCiComponent::WaitFor(uint64_t ticket)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_doneTicket >= ticket; });
    const Outcome outcome = m_outcomes[ticket];
    m_outcomes.erase(ticket);
    return outcome;
}

bool SimCiComponent::SendStatus(const std::vector<uint8_t>& msg, HRESULT* result)
{
    const Outcome outcome = WaitFor(Post(false, msg, true));
    if (result != nullptr) *result = outcome.result;
    return outcome.delivered;
}

bool SimCiComponent::SendMmi(const std::vector<uint8_t>& object, HRESULT* result)
{
    const Outcome outcome = WaitFor(Post(true, object, true));
    if (result != nullptr) *result = outcome.result;
    return outcome.delivered;
}

void SimCiComponent::PostStatus(const std::vector<uint8_t>& msg) { Post(false, msg, false); }
void SimCiComponent::PostMmi(const std::vector<uint8_t>& object) { Post(true, object, false); }

void SimCiComponent::WaitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    // With tickets 1 to 3 posted m_nextTicket is 4, and the wait ends at m_doneTicket 3. With none
    // posted 0 + 1 >= 1 holds at once. Messages posted during the wait prolong it.
    m_changed.wait(lock, [&] { return m_doneTicket + 1 >= m_nextTicket; });
}

int SimCiComponent::Delivered() const
{
    std::lock_guard lock(m_mutex);
    return m_delivered;
}

int SimCiComponent::Dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

DWORD SimCiComponent::DeliveryThreadId() const
{
    std::lock_guard lock(m_mutex);
    return m_deliveryThreadId;
}

void SimCiComponent::DeliveryLoop()
{
    std::unique_lock lock(m_mutex);
    m_deliveryThreadId = GetCurrentThreadId();
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty()) return;  // stopping, everything handed over
        Delivery delivery = std::move(m_queue.front());
        m_queue.pop_front();

        Outcome outcome;
        // The callback is looked up when the message is taken from the queue, not when it was
        // posted, so a message can still reach a callback registered in between.
        SimCiMsgCallBack* msgCallBack = delivery.mmi ? nullptr : m_msgCallBack;
        SimCiMmiCallBack* mmiCallBack = delivery.mmi ? m_mmiCallBack : nullptr;
        if (msgCallBack != nullptr || mmiCallBack != nullptr) {
            // Set before the unlock, so a thread that unregisters while the callback runs sees the
            // delivery and waits.
            m_delivering = true;
            lock.unlock();
            testsupport::GuardedBuffer buffer(delivery.bytes.size());
            std::memcpy(buffer.Data(), delivery.bytes.data(), delivery.bytes.size());
            outcome.delivered = true;
            outcome.result = msgCallBack != nullptr ? msgCallBack->UpdateCIStatus(buffer.Data())
                                                    : mmiCallBack->UpdateMMI(buffer.Data());
            lock.lock();
            m_delivering = false;
            ++m_delivered;
        } else {
            ++m_dropped;
        }
        // Stored before m_doneTicket rises, since WaitFor reads it as soon as the ticket counts as
        // done. Posted messages leave no outcome, as no one would erase it.
        if (delivery.awaited) m_outcomes[delivery.ticket] = outcome;
        m_doneTicket = delivery.ticket;
        // Senders, WaitUntilIdle and unregistering threads share this condition variable with
        // different conditions, so all must be woken.
        m_changed.notify_all();
    }
}

void SimCiComponent::SetRegisterHook(std::function<void(const CiCall&)> hook)
{
    std::lock_guard lock(m_mutex);
    m_registerHook = std::move(hook);
}

void SimCiComponent::RunRegisterHook(const CiCall& call)
{
    std::function<void(const CiCall&)> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_registerHook;
    }
    if (hook) {
        // Record fills in the thread only later and in its own copy, so the hook gets it here.
        CiCall withThread = call;
        withThread.threadId = GetCurrentThreadId();
        hook(withThread);
    }
}

// Bypasses queue and tickets, so it can overtake posted messages and WaitUntilIdle does not wait
// for it. When the message is dropped, *result stays untouched.
bool SimCiComponent::DeliverHere(bool mmi, const std::vector<uint8_t>& bytes, HRESULT* result)
{
    SimCiMsgCallBack* msgCallBack = nullptr;
    SimCiMmiCallBack* mmiCallBack = nullptr;
    const DWORD self = GetCurrentThreadId();
    {
        std::lock_guard lock(m_mutex);
        msgCallBack = mmi ? nullptr : m_msgCallBack;
        mmiCallBack = mmi ? m_mmiCallBack : nullptr;
        if (msgCallBack == nullptr && mmiCallBack == nullptr) {
            ++m_dropped;
            return false;
        }
        // Entered under the same lock that read the callback, so no unregistering can slip in
        // between and miss this delivery.
        m_directDeliveries.insert(self);
    }
    testsupport::GuardedBuffer buffer(bytes.size());
    std::memcpy(buffer.Data(), bytes.data(), bytes.size());
    const HRESULT hr = msgCallBack != nullptr ? msgCallBack->UpdateCIStatus(buffer.Data())
                                              : mmiCallBack->UpdateMMI(buffer.Data());
    {
        std::lock_guard lock(m_mutex);
        // Erases one entry by iterator. A nested delivery on the same thread has two, and erasing
        // by value would drop both while the outer one still runs.
        m_directDeliveries.erase(m_directDeliveries.find(self));
        ++m_delivered;
    }
    m_changed.notify_all();
    if (result != nullptr) *result = hr;
    return true;
}

STDMETHODIMP SimCiFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // Counted before the interface is asked for, so a creation that fails on a refused interface
    // counts too. Every creation yields the same component, m_target.
    m_target.CountCreation();
    return m_target.QueryInterface(iid, out);
}

SimCiRegistration::SimCiRegistration(SimCiComponent& target) : m_factory(target)
{
    m_result = CoRegisterClassObject(kClsidCiApi, m_factory.Unknown(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                     &m_cookie);
}

SimCiRegistration::~SimCiRegistration()
{
    // Runs before m_factory is destroyed, so COM gives up the class object while it still exists.
    // Without a successful registration there is no cookie to revoke.
    if (SUCCEEDED(m_result)) CoRevokeClassObject(m_cookie);
}

}  // namespace sim
