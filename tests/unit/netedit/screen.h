// A small ANSI screen for tests: what a terminal would show after the door's output.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace netedit_test {

class Screen {
public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;

    // lineFeedReturns: a line feed also returns to column 1, as the console's terminal does.
    explicit Screen(bool lineFeedReturns = true);
    void feed(std::string_view bytes);
    // Row r (from 1) with trailing blanks removed.
    std::string row(int r) const;
    // Every row joined with line ends, for failure messages.
    std::string dump() const;
    int cursorRow() const { return row_ + 1; }
    int cursorColumn() const { return col_ + 1; }

private:
    void put(char c);
    void lineFeed();
    void advanceRow();
    void control(char final, const std::string& params);

    bool lineFeedReturns_;
    std::array<std::string, rows> cells_;
    int row_ = 0, col_ = 0, savedRow_ = 0, savedCol_ = 0;
    std::string pending_;  // an escape sequence not yet complete
};

// The rows at which "->" was written at the given column, in order of writing.
std::vector<int> arrowRows(std::string_view output, int column);
// How often `needle` occurs in `text`.
int countOf(std::string_view text, std::string_view needle);

}  // namespace netedit_test
