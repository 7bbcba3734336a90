/*
 * Builds a syslog line by plain appending; join_message can supply the text that format puts last.
 */
#include "syslog/message.h"

namespace quillet::syslog {

std::string SyslogMessage::format() const {
    std::string line;
    line.reserve(8 + timestamp.size() + host_name.size() + tag.size() + text.size());
    line += '<';
    line += std::to_string(priority);
    line += '>';
    line += timestamp;
    line += ' ';
    line += host_name;
    line += ' ';
    if (!tag.empty()) {
        line += tag;
        line += ':';
    }
    line += ' ';
    line += text;
    return line;
}

std::string join_message(std::span<const std::string> words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Testing the index, not whether the text is empty, keeps the space after an empty first
        // word.
        if (i > 0) {
            text += ' ';
        }
        text += words[i];
    }
    return text;
}

} // namespace quillet::syslog
