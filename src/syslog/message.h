#pragma once

#include <span>
#include <string>

#include "syslog/priority.h"

namespace quillet::syslog {

/// One run's values, formatted into the BSD syslog line.
struct SyslogMessage {
    Priority priority;
    std::string timestamp;
    std::string host_name;
    std::string tag;
    std::string text; ///< the message words, joined

    /// "<PRI>TIMESTAMP HOST TAG: MESSAGE"; with an empty tag, two spaces stand
    /// between host and message. Nothing is trimmed, escaped or cut.
    std::string format() const;
};

/// The words with one space between neighbours; empty words keep their place.
std::string join_message(std::span<const std::string> words);

} // namespace quillet::syslog
