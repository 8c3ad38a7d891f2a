/*
 * Turns the records of the module's MMI into UTF-8 text and draws them as boxes of equally long
 * lines. A menu takes two steps: ReadMenu copies the record into a MenuScreen, and DrawMenu lays
 * that out; DrawEnquiry works straight from its record. Both drawing functions first measure their
 * texts to choose an inner width, then feed a Box from top to bottom and take its lines. Widths
 * count characters rather than bytes, so accented text still lines up.
 */
#include "Screen.h"

#include <algorithm>

namespace trialhost {

namespace {

constexpr size_t kMinInner = 40;
constexpr size_t kMaxInner = 72;

// Characters in a UTF-8 text (its bytes that do not continue a character).
size_t Width(const std::string& text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(),
                                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The text cut to `width` characters, with "..." where it was cut.
std::string Fit(const std::string& text, size_t width)
{
    if (Width(text) <= width) return text;
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && ++chars > width - 3) break;
        out += text[i];
    }
    return out + "...";
}

class Box {
public:
    explicit Box(size_t inner) : m_inner(inner) {}

    void Rule(const std::string& label = "")
    {
        std::string line = "+";
        if (!label.empty()) line += "-- " + label + " ";
        // Fills up to m_inner + 2 characters between the corners, matching the "| " and " |"
        // around a text row. The label is counted in bytes and must be ASCII of at most m_inner -
        // 2, or the unsigned subtraction wraps.
        line.append(m_inner + 2 - (line.size() - 1), '-');
        m_lines.push_back(line + "+");
    }
    void Text(const std::string& text)
    {
        const std::string fitted = Fit(text, m_inner);
        m_lines.push_back("| " + fitted + std::string(m_inner - Width(fitted), ' ') + " |");
    }
    // Moves the lines out, so it is the last call on a box.
    std::vector<std::string> Lines() { return std::move(m_lines); }

private:
    size_t m_inner;
    std::vector<std::string> m_lines;
};

std::string Numbered(size_t index, const std::string& item)
{
    std::string number = std::to_string(index + 1);
    if (number.size() < 2) number.insert(0, " ");
    return number + ". " + item;
}

}  // namespace

std::string Utf8(const char16_t* text, size_t units)
{
    std::string out;
    for (size_t i = 0; i < units && text[i] != 0; ++i) {
        const unsigned u = text[i];
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            // Two bytes carry 5 and 6 bits: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u < 0xE000) {
            out += '?';  // the module's texts are single bytes widened; no pairs come
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

MenuScreen ReadMenu(const MmiMenuRecord& record)
{
    MenuScreen screen;
    screen.isMenu = record.isMenu != 0;
    screen.title = Utf8(record.title, 256);
    screen.subtitle = Utf8(record.subtitle, 256);
    screen.bottom = Utf8(record.bottom, 256);
    screen.declaredItems = record.itemCount;
    // The count comes from the record and may be negative or too large; clamping keeps the loop
    // inside the items array.
    const int count = std::clamp(record.itemCount, 0, 50);
    for (int i = 0; i < count; ++i) screen.items.push_back(Utf8(record.items[i], 256));
    return screen;
}

std::vector<std::string> DrawMenu(const MenuScreen& screen)
{
    size_t inner = std::max({kMinInner, Width(screen.title), Width(screen.subtitle), Width(screen.bottom)});
    // Measured with the number in front, since that prefix takes up width too.
    for (size_t i = 0; i < screen.items.size(); ++i) inner = std::max(inner, Width(Numbered(i, screen.items[i])));
    inner = std::min(inner, kMaxInner);

    Box box(inner);
    std::string label = screen.isMenu ? "menu" : "list";
    label += ", " + std::to_string(screen.items.size()) + (screen.items.size() == 1 ? " item" : " items");
    // Differs when ReadMenu clamped the count: 60 declared gives "menu, 50 items of 60 declared".
    if (screen.declaredItems != static_cast<int>(screen.items.size()))
        label += " of " + std::to_string(screen.declaredItems) + " declared";
    box.Rule(label);
    box.Text(screen.title);
    if (!screen.subtitle.empty()) box.Text(screen.subtitle);
    box.Rule();
    if (screen.items.empty()) box.Text("(no items)");
    for (size_t i = 0; i < screen.items.size(); ++i) box.Text(Numbered(i, screen.items[i]));
    if (!screen.bottom.empty()) {
        box.Rule();
        box.Text(screen.bottom);
    }
    box.Rule();
    return box.Lines();
}

std::vector<std::string> DrawEnquiry(const MmiEnquiryRecord& record)
{
    std::vector<std::string> texts;
    texts.push_back("The module asks for an answer of " + std::to_string(record.answerLength) +
                    (record.answerLength == 1 ? " character." : " characters."));
    texts.push_back(record.blind != 0 ? "Blind input: the typed characters stay hidden."
                                      : "Open input: the typed characters are shown.");
    std::string field = "[";
    // At most 30 marks are drawn, making the field 63 characters at most, so Fit never cuts its
    // closing bracket. The sentence above still gives the full length.
    for (uint32_t i = 0; i < std::min<uint32_t>(record.answerLength, 30); ++i) field += record.blind ? " *" : " _";
    texts.push_back(field + " ]");

    size_t inner = kMinInner;
    for (const std::string& text : texts) inner = std::max(inner, Width(text));
    Box box(std::min(inner, kMaxInner));
    box.Rule("enquiry");
    for (const std::string& text : texts) box.Text(text);
    box.Rule();
    return box.Lines();
}

}  // namespace trialhost
