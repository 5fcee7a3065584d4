// A small ANSI screen for tests.
#include "screen.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace netedit_test {

// Keeps a grid of characters and moves a cursor over it as a terminal would. feed() takes the
// bytes one by one: printable ones go to put(), an Esc starts collecting a sequence in pending_,
// and its final letter passes the parameters to control(). An unfinished sequence stays in
// pending_ for the next feed(), so output may be split anywhere. Rows and columns count from 0
// inside and from 1 in escape sequences and row(). Two helpers search raw output instead of the
// grid.
Screen::Screen(bool lineFeedReturns) : lineFeedReturns_(lineFeedReturns) {
    for (auto& r : cells_) r.assign(columns, ' ');
}

void Screen::lineFeed() {
    if (lineFeedReturns_) col_ = 0;
    advanceRow();
}

void Screen::advanceRow() {
    if (row_ < rows - 1) {
        ++row_;
        return;
    }
    for (int r = 0; r < rows - 1; ++r) cells_[r] = cells_[r + 1];
    cells_[rows - 1].assign(columns, ' ');
}

void Screen::put(char c) {
    // The wrap waits for the next character: after 80 characters the cursor stays past the last
    // column, so a line end that follows moves down one row, not two.
    if (col_ >= columns) {
        col_ = 0;
        advanceRow();
    }
    cells_[row_][col_++] = c;
}

void Screen::control(char final, const std::string& params) {
    std::vector<int> n;
    size_t pos = 0;
    // The <= gives at least one entry even without parameters, so n[0] is there for every
    // sequence; an empty parameter becomes 0.
    while (pos <= params.size()) {
        size_t semi = params.find(';', pos);
        if (semi == std::string::npos) semi = params.size();
        n.push_back(std::atoi(params.substr(pos, semi - pos).c_str()));
        pos = semi + 1;
    }
    switch (final) {
    case 'J':
        // As an xterm-like terminal does: the cursor stays where it was.
        if (n[0] == 2) for (auto& r : cells_) r.assign(columns, ' ');
        break;
    case 'H':
    case 'f':
        // A missing or zero parameter counts as 1, and values past the edge are held there: row 99
        // becomes index 24.
        row_ = std::max(1, std::min(rows, n[0] ? n[0] : 1)) - 1;
        col_ = std::max(1, std::min(columns, n.size() > 1 && n[1] ? n[1] : 1)) - 1;
        break;
    case 'K':
        for (int c = col_; c < columns; ++c) cells_[row_][c] = ' ';
        break;
    case 's':
        savedRow_ = row_;
        savedCol_ = col_;
        break;
    case 'u':
        row_ = savedRow_;
        col_ = savedCol_;
        break;
    default: break;  // attributes and the rest do not change the text
    }
}

void Screen::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (!pending_.empty()) {
            pending_ += c;
            if (pending_.size() == 2 && c != '[') {
                pending_.clear();
            } else if (pending_.size() > 2 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
                // Skips the two bytes ESC [ and leaves off the final letter: for ESC [24;1H the
                // parameters are 24;1.
                control(c, pending_.substr(2, pending_.size() - 3));
                pending_.clear();
            }
            continue;
        }
        switch (c) {
        case '\x1b': pending_ = "\x1b"; break;
        case '\r': col_ = 0; break;
        case '\n': lineFeed(); break;
        case '\b':
            if (col_ > 0) --col_;
            break;
        case '\a': break;
        case '\t': col_ = std::min(columns - 1, (col_ / 8 + 1) * 8); break;
        default:
            if (static_cast<unsigned char>(c) >= 32) put(c);
            break;
        }
    }
}

std::string Screen::row(int r) const {
    std::string text = cells_[r - 1];
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string Screen::dump() const {
    std::string text;
    for (int r = 1; r <= rows; ++r) text += row(r) + "\n";
    return text;
}

std::vector<int> arrowRows(std::string_view output, int column) {
    std::vector<int> found;
    const std::regex arrow("\x1b\\[(\\d+);" + std::to_string(column) + "H->");
    const std::string text(output);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), arrow); it != std::sregex_iterator(); ++it)
        found.push_back(std::stoi((*it)[1]));
    return found;
}

int countOf(std::string_view text, std::string_view needle) {
    int count = 0;
    for (size_t pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos + needle.size()))
        ++count;
    return count;
}

}  // namespace netedit_test
