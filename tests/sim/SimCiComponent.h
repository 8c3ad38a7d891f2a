// The simulated vendor CI component: ICIAPI and ICIMMIAPI as the CI contract
// gives them, put in place of the component's class with
// CoRegisterClassObject (SimCiRegistration), so that CoCreateInstance of the
// component reaches it through the real COM runtime. The COM runtime finds a
// class registered this way only from the apartment that registered it:
// register on the thread that switches the CI on.
//
// It records every call made on it (CiCall), and delivers status messages
// and MMI objects to the registered callbacks from a thread of its own, as a
// real component does. Each message lies in a buffer that ends right behind
// its last byte, at an inaccessible page, so a read too far faults.
// Delivery is in order; Send* waits until the message was handed over (or
// dropped, with no callback registered), Post* returns at once.
//
// Unregistering a callback (RegisterMsgCallBack or RegisterMMICallBack with
// null, or CloseCI) waits until a delivery to it in progress has returned,
// unless it is called from within that delivery; after it no message reaches
// the old callback.
//
// Identities and layouts are written out here from the contract, apart from
// the plug-in's headers, so that a slip in the plug-in fails a test.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimComObject.h"

namespace sim {

inline constexpr CLSID kClsidCiApi = {0x68ACE120, 0xE5B1, 0x48BD, {0xB8, 0x9F, 0x88, 0xDD, 0x96, 0xC2, 0x83, 0x8B}};
inline constexpr IID kIidCiApi = {0x7E57C354, 0x7B47, 0x4EC4, {0x8A, 0x88, 0xD5, 0x0F, 0xB1, 0x9C, 0xC6, 0x88}};
inline constexpr IID kIidCiMmiApi = {0xC5BD61CC, 0xF79A, 0x4A5E, {0x99, 0xD0, 0x2E, 0x76, 0x3E, 0xE3, 0x72, 0xB6}};

// The extension's two callbacks as the component calls them: one operation
// each, no IUnknown. Messages are passed as their bytes.
class SimCiMsgCallBack {
public:
    virtual HRESULT UpdateCIStatus(const uint8_t* msg) = 0;

protected:
    ~SimCiMsgCallBack() = default;
};

class SimCiMmiCallBack {
public:
    virtual HRESULT UpdateMMI(const uint8_t* object) = 0;

protected:
    ~SimCiMmiCallBack() = default;
};

struct SimICIAPI : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RegisterMsgCallBack(SimCiMsgCallBack* callback) = 0;                // 3
    virtual HRESULT STDMETHODCALLTYPE LaunchCIAPI(const char* displayName, IBaseFilter* filter, DWORD) = 0; // 4
    virtual HRESULT STDMETHODCALLTYPE CloseCI() = 0;                                                      // 5
    virtual HRESULT STDMETHODCALLTYPE SendPMT(const uint8_t* pmtBuffer, DWORD one, WORD programNumber) = 0; // 6
};

struct SimICIMMIAPI : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RegisterMMICallBack(SimCiMmiCallBack* callback) = 0;               // 3
    virtual HRESULT STDMETHODCALLTYPE EnterMenu(BYTE slot) = 0;                                          // 4
    virtual HRESULT STDMETHODCALLTYPE CloseMMI(BYTE slot) = 0;                                           // 5
    virtual HRESULT STDMETHODCALLTYPE AnswerEnquiry(BYTE slot, const BYTE* answer, ULONGLONG count) = 0; // 6
    virtual HRESULT STDMETHODCALLTYPE SelectMenuItem(BYTE slot, LONG choice) = 0;                        // 7
};

}  // namespace sim

__CRT_UUID_DECL(sim::SimICIAPI, 0x7E57C354, 0x7B47, 0x4EC4, 0x8A, 0x88, 0xD5, 0x0F, 0xB1, 0x9C, 0xC6, 0x88)
__CRT_UUID_DECL(sim::SimICIMMIAPI, 0xC5BD61CC, 0xF79A, 0x4A5E, 0x99, 0xD0, 0x2E, 0x76, 0x3E, 0xE3, 0x72, 0xB6)

namespace sim {

// One call made on the component, with what it was given.
struct CiCall {
    enum Kind {
        RegisterMsgCallBack,
        LaunchCIAPI,
        CloseCI,
        SendPMT,
        RegisterMMICallBack,
        EnterMenu,
        CloseMMI,
        AnswerEnquiry,
        SelectMenuItem,
    } kind = RegisterMsgCallBack;
    const void* pointer = nullptr;    // the callback registered, the launch filter, SendPMT's section pointer
    std::string displayName;          // LaunchCIAPI
    uint64_t value = 0;               // LaunchCIAPI's last argument, SendPMT's second, AnswerEnquiry's count
    uint8_t slot = 0;                 // the MMI calls
    int32_t choice = 0;               // SelectMenuItem
    uint16_t programNumber = 0;       // SendPMT
    uint16_t sectionLength = 0;       // SendPMT: the buffer's length field
    uint8_t reserved[3] = {};         // SendPMT: the buffer's first three bytes
    std::vector<uint8_t> bytes;       // SendPMT: the section (sectionLength bytes); AnswerEnquiry: the answer
    DWORD threadId = 0;               // the calling thread
    ULONGLONG tick = 0;               // GetTickCount64() when it came
};

const char* CiCallName(CiCall::Kind kind);

// Messages as the component builds them.
// A status message: type, param, and for type 2 the module's name with its NUL.
std::vector<uint8_t> CiStatusMessage(uint8_t type, uint8_t param = 0, const std::string& moduleName = "");
// A menu (type 2) or list (type 3): the head, then each of `texts` in a
// 256-byte slot (a text of 256 bytes or more fills it without a NUL). Byte 6
// announces `announced` texts, by default as many as given; the buffer holds
// the texts given and ends right behind the last.
std::vector<uint8_t> CiMmiMenuObject(uint8_t type, uint8_t param, const std::vector<std::string>& texts,
                                     int announced = -1);
// An enquiry: byte 6 bit 7 = blind (the other bits from `flags`), byte 7 the
// answer length; the head alone.
std::vector<uint8_t> CiMmiEnquiryObject(uint8_t param, bool blind, uint8_t answerLength, uint8_t flags = 0);

class SimCiComponent : public SimComObject<SimICIAPI, SimICIMMIAPI> {
public:
    SimCiComponent();
    ~SimCiComponent() override;

    // --- What the extension did
    std::vector<CiCall> Calls() const;
    std::vector<CiCall> Calls(CiCall::Kind kind) const;
    void ClearCalls();
    // Calls that came while nobody held a reference on the component.
    int CallsWhileReleased() const { return m_callsWhileReleased.load(); }
    // Creations through the class object.
    int Creations() const { return m_creations.load(); }
    bool MsgCallBackRegistered() const;
    bool MmiCallBackRegistered() const;

    // --- How it answers
    // LaunchCIAPI answers this.
    void FailLaunch(HRESULT hr = E_FAIL) { m_launchResult = hr; }
    // The MMI operation of this kind (EnterMenu, CloseMMI, AnswerEnquiry,
    // SelectMenuItem) answers this.
    void SetResult(CiCall::Kind kind, HRESULT hr);
    // Called on the caller's thread for every call, after it is recorded and
    // before it returns: to answer a request with the next object (Post one),
    // to deliver a message in the middle of a call (Send one), or to block.
    // A call that is under way keeps the hook it found; null removes it.
    void SetCallHook(std::function<void(const CiCall&)> hook);
    // Makes QueryInterface for ICIMMIAPI fail (Refuse(kIidCiMmiApi) does the same).
    void RefuseMmiInterface(bool refuse = true) { Refuse(kIidCiMmiApi, refuse); }

    // --- Deliveries from the component's thread
    // True when the message reached a registered callback; its result in *result.
    bool SendStatus(const std::vector<uint8_t>& msg, HRESULT* result = nullptr);
    bool SendStatus(uint8_t type, uint8_t param = 0) { return SendStatus(CiStatusMessage(type, param)); }
    bool SendMmi(const std::vector<uint8_t>& object, HRESULT* result = nullptr);
    void PostStatus(const std::vector<uint8_t>& msg);
    void PostMmi(const std::vector<uint8_t>& object);
    // Returns once everything posted has been handed over or dropped.
    void WaitUntilIdle();
    int Delivered() const;
    int Dropped() const;
    // The thread that hands messages over (0 before it has started).
    DWORD DeliveryThreadId() const;

    // --- ICIAPI
    STDMETHODIMP RegisterMsgCallBack(SimCiMsgCallBack* callback) override;
    STDMETHODIMP LaunchCIAPI(const char* displayName, IBaseFilter* filter, DWORD reserved) override;
    STDMETHODIMP CloseCI() override;
    STDMETHODIMP SendPMT(const uint8_t* pmtBuffer, DWORD one, WORD programNumber) override;
    // --- ICIMMIAPI
    STDMETHODIMP RegisterMMICallBack(SimCiMmiCallBack* callback) override;
    STDMETHODIMP EnterMenu(BYTE slot) override;
    STDMETHODIMP CloseMMI(BYTE slot) override;
    STDMETHODIMP AnswerEnquiry(BYTE slot, const BYTE* answer, ULONGLONG count) override;
    STDMETHODIMP SelectMenuItem(BYTE slot, LONG choice) override;

    // For the class object: counts one creation.
    void CountCreation() { ++m_creations; }

    // --- Less careful components
    // False: unregistering a callback no longer waits for a delivery to it
    // in progress, as a component that does not serialise the two.
    void SetUnregisterWaits(bool wait) { m_unregisterWaits = wait; }
    // Called on the caller's thread when RegisterMsgCallBack or
    // RegisterMMICallBack is called, before the registration takes effect.
    void SetRegisterHook(std::function<void(const CiCall&)> hook);
    // Delivers on the calling thread, which then counts as one of the
    // component's threads; unregistering waits for it as for the others.
    // True when the message reached a registered callback.
    bool DeliverHere(bool mmi, const std::vector<uint8_t>& bytes, HRESULT* result = nullptr);

private:
    struct Delivery {
        bool mmi;
        std::vector<uint8_t> bytes;
        uint64_t ticket;
        bool awaited;  // a Send waits for its outcome
    };
    struct Outcome {
        bool delivered = false;
        HRESULT result = S_OK;
    };

    HRESULT Record(CiCall call, HRESULT result);
    uint64_t Post(bool mmi, const std::vector<uint8_t>& bytes, bool awaited);
    Outcome WaitFor(uint64_t ticket);
    // Waits, with the lock held, until no delivery is in progress unless the
    // caller is the delivering thread.
    void WaitForDeliveryLocked(std::unique_lock<std::mutex>& lock);
    void DeliveryLoop();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CiCall> m_calls;
    std::function<void(const CiCall&)> m_hook;
    HRESULT m_launchResult = S_OK;
    HRESULT m_results[4] = {S_OK, S_OK, S_OK, S_OK};
    SimCiMsgCallBack* m_msgCallBack = nullptr;
    SimCiMmiCallBack* m_mmiCallBack = nullptr;

    std::deque<Delivery> m_queue;
    uint64_t m_nextTicket = 1;
    uint64_t m_doneTicket = 0;
    std::map<uint64_t, Outcome> m_outcomes;  // of the deliveries a Send awaits
    bool m_delivering = false;
    bool m_stop = false;
    int m_delivered = 0;
    int m_dropped = 0;
    DWORD m_deliveryThreadId = 0;
    std::thread m_thread;

    std::atomic<int> m_callsWhileReleased{0};
    std::atomic<int> m_creations{0};

    void RunRegisterHook(const CiCall& call);
    std::atomic<bool> m_unregisterWaits{true};
    std::function<void(const CiCall&)> m_registerHook;
    std::multiset<DWORD> m_directDeliveries;  // the threads delivering through DeliverHere
};

class SimCiFactory : public SimComObject<IClassFactory> {
public:
    explicit SimCiFactory(SimCiComponent& target) : m_target(target) {}

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    SimCiComponent& m_target;
};

// The component's class object, registered for the lifetime of this object
// in the calling thread's apartment. Without one, creating the component
// gives nothing.
class SimCiRegistration {
public:
    explicit SimCiRegistration(SimCiComponent& target);
    SimCiRegistration(const SimCiRegistration&) = delete;
    SimCiRegistration& operator=(const SimCiRegistration&) = delete;
    ~SimCiRegistration();

    HRESULT Result() const { return m_result; }
    SimCiFactory& Factory() { return m_factory; }

private:
    SimCiFactory m_factory;
    DWORD m_cookie = 0;
    HRESULT m_result = E_FAIL;
};

}  // namespace sim
