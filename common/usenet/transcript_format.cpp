// Reading the lines and words of msgs.tmp, and the size limit both programs keep.
#include "common/usenet/transcript_format.h"

#include <cstdlib>

std::vector<std::string_view> splitWords(std::string_view line, std::size_t maxWords) {
    std::size_t end = line.find('\n');
    if (end != std::string_view::npos) line = line.substr(0, end);
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (words.size() < maxWords) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool readArticleLine(dos::File& articles, std::string& line) {
    if (!articles.gets(line, articleLineBuffer)) return false;
    if (line.ends_with("\r\n")) {
        line.erase(line.size() - 2, 1);
    } else if (line.size() == articleLineBuffer - 1 && line.back() == '\r') {
        // The buffer filled up at the CR: the LF after it still ends this line.
        long at = articles.tell();
        if (articles.getc() == '\n')
            line.back() = '\n';
        else
            articles.seek(at);
    }
    return true;
}

int64_t unzipLimit() {
    const char* text = std::getenv("VELMORA_UNZIP_LIMIT");
    if (!text || !*text) return defaultUnzipLimit;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (*end != '\0' || value <= 0) return defaultUnzipLimit;
    return value;
}
