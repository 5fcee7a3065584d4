// Turning an article as the server sends it into the lines use2vel reads.
#include "newsfetch/transcript.h"

namespace {

void appendLine(std::string& out, std::string_view line) {
    out.append(line);
    out += '\n';
}

// A body line of any length as lines within the limit. No piece reads "." alone: that would
// end the article for the reader.
void appendBodyLine(std::string& out, std::string_view line) {
    if (line == ".") {
        appendLine(out, "..");
        return;
    }
    while (line.size() > transcriptLineLength) {
        std::size_t cut = transcriptLineLength;
        if (line.size() - cut == 1 && line.back() == '.') --cut;
        appendLine(out, line.substr(0, cut));
        line.remove_prefix(cut);
    }
    appendLine(out, line);
}

bool continuesHeader(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

}  // namespace

std::string transcriptLine(std::string_view reply) {
    std::string line(reply.substr(0, transcriptLineLength));
    line += '\n';
    return line;
}

std::string articleBlock(std::string_view statusLine, const std::vector<std::string>& lines) {
    std::string out = transcriptLine(statusLine);
    std::size_t i = 0;
    std::string header;
    auto flushHeader = [&] {
        if (!header.empty()) appendLine(out, std::string_view(header).substr(0, transcriptLineLength));
        header.clear();
    };
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        if (continuesHeader(lines[i]) && !header.empty()) {
            // Unfolded as the header means it: the line break goes, the blanks stay.
            if (header.size() <= transcriptLineLength) header += lines[i];
        } else {
            flushHeader();
            header = lines[i];
        }
    }
    flushHeader();
    out += '\n';
    if (i < lines.size()) ++i;  // the empty line that ends the header
    // An article without body lines would stop the reader's import; one empty line keeps it going.
    if (i == lines.size()) appendLine(out, "");
    for (; i < lines.size(); ++i) appendBodyLine(out, lines[i]);
    out += ".\n";
    return out;
}
