// A real terminal for whole-program tests: one tmux pane of 80 x 25 on a server of its own,
// fed with keys and read back as the terminal shows it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace netedit_e2e {

class TmuxPane {
public:
    // True when tmux can be run here.
    static bool available();
    // Starts the pane running the shell script at scriptPath.
    explicit TmuxPane(const std::string& scriptPath);
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // Keys by tmux's names: "Up", "Down", "Escape", "Enter", "BSpace", "C-h", or single letters.
    void key(const std::string& name);
    // Text typed as it stands.
    void type(const std::string& text);
    // Bytes written to the pane's terminal behind the program's back, as a resize or a stray
    // message would leave them.
    void scribble(const std::string& bytes);
    // The rows of the screen as the terminal shows them (25 rows, trailing blanks removed).
    std::vector<std::string> screen();
    // Waits (at most 10 seconds) until the screen satisfies the test; false when it never did.
    // The last screen seen is kept for failure messages.
    bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& test);
    // Waits until some row holds the text.
    bool waitFor(const std::string& text);
    // Waits until row r (from 1) reads exactly the text.
    bool waitForRow(int r, const std::string& text);
    // The last screen seen, joined with line ends.
    std::string lastScreen() const;

private:
    std::string run(const std::vector<std::string>& args);
    std::string socket_;
    std::vector<std::string> last_;
};

}  // namespace netedit_e2e
