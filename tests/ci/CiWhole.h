// Whether a switched CI is whole, judged from the components that its
// switch-ons were given (sim::SimCiComponents): off, with no component open
// (launched and not closed), or on, with exactly one open that holds both
// callbacks of ours; and every component that is not open holds no callback
// of ours and got no switching call after its CloseCI.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "sim/SimCiComponents.h"

namespace citest {

// What is not whole, one text a fault; a component already in `told` is
// not told again, and one told is added to it.
inline std::vector<std::string> CiWholeFaults(bool enabled, const std::vector<sim::SimCiComponent*>& components,
                                              std::set<const sim::SimCiComponent*>* told = nullptr)
{
    std::vector<std::string> faults;
    int open = 0;
    for (size_t i = 0; i < components.size(); ++i) {
        const sim::SimCiComponent& c = *components[i];
        const std::string name = "component " + std::to_string(i + 1) + " of " + std::to_string(components.size());
        const bool msg = c.MsgCallBackRegistered(), mmi = c.MmiCallBackRegistered();
        if (sim::IsOpen(c)) {
            ++open;
            if (!msg || !mmi) faults.push_back(name + ", open, lacks a callback of ours");
            continue;
        }
        const bool calledAfterClose = sim::SwitchCallsAfterClose(c) != 0;
        if ((!msg && !mmi && !calledAfterClose) || (told != nullptr && !told->insert(&c).second)) continue;
        faults.push_back(name + ", not open, " + (msg || mmi ? "holds a callback of ours" : "was called after its CloseCI"));
    }
    if (open != (enabled ? 1 : 0))
        faults.push_back("CI_IsEnabled answers " + std::to_string(enabled) + " with " + std::to_string(open) +
                         " components open");
    return faults;
}

}  // namespace citest
