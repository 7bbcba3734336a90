// Micro-benchmarks of the pure code, so a regression there shows on its own.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cli/parser.h"
#include "syslog/message.h"
#include "syslog/priority.h"
#include "text/quote.h"

namespace {

// The input is built before the loop, so only the parse is timed; DoNotOptimize keeps the compiler
// from dropping a result that nothing reads.
void parse_a_typical_command_line(benchmark::State& state) {
    const std::vector<std::string> arguments{"quillet", "-s",        "-p", "local0.notice", "-t",  "backup",
                                             "-l",      "127.0.0.1", "-u", "5514",          "job", "finished"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillet::cli::parse_command_line(arguments));
    }
}
BENCHMARK(parse_a_typical_command_line);

// Times a failed parse together with turning its text into escapes. The misspelt --hlep must stay
// an unknown option, because std::get throws if the outcome holds Options.
void render_a_usage_error(benchmark::State& state) {
    const std::vector<std::string> arguments{"quillet", "-s", "--hlep", "hello"};
    for (auto _ : state) {
        auto outcome = quillet::cli::parse_command_line(arguments);
        benchmark::DoNotOptimize(std::get<quillet::cli::ParserExit>(outcome).text.to_sgr());
    }
}
BENCHMARK(render_a_usage_error);

// In syslog numbering local7 is facility 23 and debug is severity 7, so the keywords stand for 23
// * 8 + 7 = 191, the top of the range.
void parse_priority_keywords(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillet::syslog::parse_priority("local7.debug"));
    }
}
BENCHMARK(parse_priority_keywords);

void parse_priority_number(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillet::syslog::parse_priority("+00158"));
    }
}
BENCHMARK(parse_priority_number);

// The text mixes plain letters, quotes, a tab and multi-byte sequences, so a run times more than
// the copying of ordinary characters.
void quote_a_mixed_text(benchmark::State& state) {
    const std::string text = "Unknown severity: h\xc3\xa9llo \"x\"\t\xe2\x80\x8b e\xcc\x81 \xe2\x9c\x93";
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillet::text::quoted_form(text));
    }
}
BENCHMARK(quote_a_mixed_text);

void format_the_syslog_line(benchmark::State& state) {
    const quillet::syslog::SyslogMessage message{158, "Mar 07 09:04:05", "PC-01", "backup", "job finished"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(message.format());
    }
}
BENCHMARK(format_the_syslog_line);

} // namespace

BENCHMARK_MAIN();
