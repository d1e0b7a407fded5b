/*
 * Turns progress events into single text lines and back. On the worker's side each ReportWriter
 * call fills an event, and Send formats it and hands the line to the callback; ParseEvent takes
 * such a line apart again. The first word tells the kind and tabs split the fields, so a line can
 * be read without knowing the ones before it.
 */
#include "host/gang/report.h"

#include <cinttypes>
#include <cstdio>

namespace knqp {

std::string FormatEvent(const ProgressEvent& event) {
    char line[96];
    switch (event.kind) {
        case ProgressEvent::Kind::kStarted: {
            std::string label;
            // Tabs and line ends become spaces: "Erase\tall" goes out as "Erase all", so a label
            // cannot split its event over two lines.
            for (char c : event.label) label += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
            return "started\t" + label + "\n";
        }
        case ProgressEvent::Kind::kAdvanced:
            // The fixed text and two counts of 20 digits take 52 characters, which leaves 43 of
            // the buffer for the seconds.
            std::snprintf(line, sizeof line, "advanced\t%" PRIu64 "\t%" PRIu64 "\t%.3f\n",
                          event.moved, event.expected, event.seconds);
            return line;
        case ProgressEvent::Kind::kStopped:
            return "stopped\n";
    }
    return {};
}

bool ParseEvent(const std::string& line, ProgressEvent* event) {
    static const std::string started = "started\t";
    if (line.compare(0, started.size(), started) == 0) {
        event->kind = ProgressEvent::Kind::kStarted;
        event->label = line.substr(started.size());
        return true;
    }
    if (line == "stopped") {
        event->kind = ProgressEvent::Kind::kStopped;
        return true;
    }
    std::uint64_t moved = 0, expected = 0;
    double seconds = 0;
    char end = 0;
    // The last %c must find nothing: "advanced\t5\t10\t1.5" converts three values and passes, but
    // an "x" after it makes four and the line is refused. The event is filled after this test, so
    // a refused line leaves it as it was.
    if (std::sscanf(line.c_str(), "advanced\t%" SCNu64 "\t%" SCNu64 "\t%lf%c", &moved, &expected,
                    &seconds, &end) != 3) {
        return false;
    }
    event->kind = ProgressEvent::Kind::kAdvanced;
    event->moved = moved;
    event->expected = expected;
    event->seconds = seconds;
    return true;
}

void ReportWriter::Started(const std::string& label) {
    ProgressEvent event;
    event.kind = ProgressEvent::Kind::kStarted;
    event.label = label;
    Send(event);
}

void ReportWriter::Advanced(std::uint64_t moved, std::uint64_t expected, double seconds) {
    ProgressEvent event;
    event.kind = ProgressEvent::Kind::kAdvanced;
    event.moved = moved;
    event.expected = expected;
    event.seconds = seconds;
    Send(event);
}

void ReportWriter::Stopped() {
    // A default event already has the kind kStopped.
    Send(ProgressEvent{});
}

// A line is far shorter than a pipe's atomic write, so it arrives whole. A gang that went away
// leaves the worker to finish its board unreported.
void ReportWriter::Send(const ProgressEvent& event) {
    if (send_ && !send_(FormatEvent(event))) send_ = nullptr;
}

}  // namespace knqp
