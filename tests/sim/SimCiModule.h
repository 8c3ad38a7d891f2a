// A CI module behind the simulated CI component: a small menu tree that
// answers the MMI requests made on the component with the next menu, list
// or enquiry, and the module's state reports. Built on SimCiComponent's call
// hook; the component still records every call.
//
// The tree:
//   Main menu                       (menu)
//     1 Smart card                  (menu)
//         1 Card information        (list)
//         2 Entitlements            (list)
//     2 Subscriptions               (list)
//     3 Parental control            (enquiry: PIN of 4, blind)
//         PIN 1234 -> Parental control (menu); any other -> Wrong PIN (list)
// A choice on a list, or choice 0, goes back to the menu above.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "sim/SimCiComponent.h"

namespace sim {

class SimCiModule {
public:
    enum class Kind { Menu, List, Enquiry };
    struct Screen {
        Kind kind;
        std::string title, subtitle, bottom;
        std::vector<std::string> items;
        std::vector<int> children;  // menu: the screen each item leads to
        bool blind = false;         // enquiry
        uint8_t answerLength = 0;   // enquiry
    };

    static constexpr const char* kPin = "1234";
    static constexpr const char* kModuleName = "Kelvora CAM";

    explicit SimCiModule(SimCiComponent& component) : m_component(component)
    {
        m_screens = {
            {Kind::Menu, "Main menu", "Kelvora CAM 2.1", "Choose an item, or go back",
             {"Smart card", "Subscriptions", "Parental control"}, {1, 4, 5}},
            {Kind::Menu, "Smart card", "Card 0123 4567 8901", "Back: main menu",
             {"Card information", "Entitlements"}, {2, 3}},
            {Kind::List, "Card information", "", "OK: back",
             {"Card number 0123 4567 8901", "Valid until 2027-06-30", "Region: Europe"}, {}},
            {Kind::List, "Entitlements", "", "OK: back", {"Package 1: Sport", "Package 2: Cinema"}, {}},
            {Kind::List, "Subscriptions", "Kelvora CAM 2.1", "OK: back",
             {"Sport+ until 2027-01-31", "Cinema until 2027-03-31", "News (free)"}, {}},
            {Kind::Enquiry, "Enter your PIN", "", "", {}, {}, true, 4},
            {Kind::Menu, "Parental control", "PIN accepted", "Back: main menu",
             {"Rating limit: 16 years", "Lock adult channels"}, {}},
            {Kind::List, "Wrong PIN", "", "OK: back", {"The PIN is not correct."}, {}},
        };
        m_component.SetCallHook([this](const CiCall& call) { Answer(call); });
    }
    SimCiModule(const SimCiModule&) = delete;
    SimCiModule& operator=(const SimCiModule&) = delete;
    ~SimCiModule() { m_component.SetCallHook(nullptr); }

    // The module's state reports, delivered from the component's thread.
    void Removed() { m_component.PostStatus(CiStatusMessage(0)); }
    void Inserted() { m_component.PostStatus(CiStatusMessage(1)); }
    void Ready()
    {
        m_component.PostStatus(CiStatusMessage(2, 0, kModuleName));
        m_component.PostStatus(CiStatusMessage(3));
    }
    // Silent, it leaves every MMI request unanswered (and its menus where
    // they were) until it answers again.
    void SetSilent(bool silent)
    {
        std::lock_guard lock(m_mutex);
        m_silent = silent;
    }

private:
    static constexpr int kParental = 6;
    static constexpr int kWrongPin = 7;

    void Answer(const CiCall& call)
    {
        std::lock_guard lock(m_mutex);
        if (m_silent) return;
        switch (call.kind) {
        case CiCall::EnterMenu:
            m_path = {0};
            break;
        case CiCall::SelectMenuItem: {
            if (m_path.empty()) m_path = {0};
            const Screen& top = m_screens[m_path.back()];
            const bool intoItem = call.choice > 0 && top.kind == Kind::Menu &&
                                  static_cast<size_t>(call.choice) <= top.children.size();
            if (intoItem)
                m_path.push_back(top.children[call.choice - 1]);
            else if (m_path.size() > 1 && (call.choice == 0 || top.kind != Kind::Menu))
                m_path.pop_back();
            break;
        }
        case CiCall::AnswerEnquiry: {
            if (m_path.empty() || m_screens[m_path.back()].kind != Kind::Enquiry) return;
            const std::string answer(call.bytes.begin(), call.bytes.end());
            m_path.back() = answer == kPin ? kParental : kWrongPin;
            break;
        }
        case CiCall::CloseMMI:
            m_path.clear();
            return;
        default:
            return;
        }
        Show(m_screens[m_path.back()]);
    }

    void Show(const Screen& s)
    {
        if (s.kind == Kind::Enquiry) {
            m_component.PostMmi(CiMmiEnquiryObject(0, s.blind, s.answerLength));
            return;
        }
        std::vector<std::string> texts = {s.title, s.subtitle, s.bottom};
        texts.insert(texts.end(), s.items.begin(), s.items.end());
        m_component.PostMmi(CiMmiMenuObject(s.kind == Kind::Menu ? 2 : 3, 0, texts));
    }

    SimCiComponent& m_component;
    std::vector<Screen> m_screens;
    std::mutex m_mutex;
    std::vector<int> m_path;  // the screens from the main menu to the one shown
    bool m_silent = false;
};

}  // namespace sim
