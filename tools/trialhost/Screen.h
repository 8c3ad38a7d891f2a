// The host's screens for the CI module's MMI, drawn as text boxes: menus and
// lists with numbered items, and enquiries. No Windows header here.
#pragma once

#include <string>
#include <vector>

#include "BdaExt.h"

namespace trialhost {

struct MenuScreen {
    bool isMenu = true;
    std::string title;       // UTF-8
    std::string subtitle;
    std::string bottom;
    std::vector<std::string> items;
    int declaredItems = 0;   // the record's itemCount, as it came
};

// Reads a menu record's texts (each a UTF-16 text of at most 256 units that
// need not be terminated) and its items, at most the 50 it has room for.
MenuScreen ReadMenu(const MmiMenuRecord& record);

// UTF-8 of at most `units` UTF-16 units, up to the first NUL.
std::string Utf8(const char16_t* text, size_t units);

// The box, one string per line, without line ends.
std::vector<std::string> DrawMenu(const MenuScreen& screen);
std::vector<std::string> DrawEnquiry(const MmiEnquiryRecord& record);

}  // namespace trialhost
