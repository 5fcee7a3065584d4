// One Citadel message as a node sends it, in the spool form: each field ends with 0x80.
#pragma once

#include <string>

inline std::string citadelMessage(const std::string& author, const std::string& room, const std::string& body,
                                  const std::string& recipient = "", const std::string& node = "Citadel Demo",
                                  const std::string& nodeId = "4321") {
    const char terminator = '\x80';
    std::string m = "A" + author + terminator;
    if (!recipient.empty()) m += "T" + recipient + terminator;
    m += std::string("D93Dec21") + terminator + "C2:05 pm" + terminator + "N" + node + terminator +
         "O" + nodeId + terminator + "R" + room + terminator + "S0 0" + terminator + "M" + body + terminator;
    return m;
}
