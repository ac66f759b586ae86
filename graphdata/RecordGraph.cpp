/*
 * Replays a traffic record into a GraphData, using the recorded times in place of the running
 * clock. readRecordGraph pulls entries one by one, passing received lines on as reports and sent
 * heater lines as presses rebuilt from their text. RecordLoader runs it on a worker thread, which
 * reads the cancel flag and posts progress and the result as queued calls, so the other members
 * are left to the owner's thread. A new start first cancels and joins the old worker.
 */
#include "graphdata/RecordGraph.h"

#include "protocol/Commands.h"
#include "protocol/Cp1251.h"
#include "protocol/Reports.h"

#include <QFile>
#include <QMetaObject>
#include <QStringList>
#include <algorithm>

namespace {

constexpr std::uint64_t kProgressLines = 4096; // lines between looks at the cancel

const commands::CommandRow* heaterRow() {
    for (const commands::CommandRow& row : commands::kCommands)
        if (row.heaterSetPoints)
            return &row;
    return nullptr;
}

// A sent line as the heater buttons compose it ("T200;0"): their press, so
// the set-points follow it as they followed the button.
std::optional<commands::Press> heaterPress(const std::string& line) {
    const commands::CommandRow* row = heaterRow();
    if (!row)
        return std::nullopt;
    const std::string_view prefix(row->prefix);
    const std::string_view suffix(row->suffix);
    // The size test comes first: it keeps prefix and suffix from overlapping and the length of the
    // fields below from wrapping round.
    if (line.size() < prefix.size() + suffix.size() ||
        line.compare(0, prefix.size(), prefix) != 0 ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string_view fields(line.data() + prefix.size(),
                                  line.size() - prefix.size() - suffix.size());
    commands::Press press;
    press.row = row;
    press.to = commands::Destination::Controller;
    press.text = cp1251::decode(line);
    const QStringList parts = cp1251::decode(fields).split(QLatin1Char(';'));
    // A field missing from the line becomes an empty string, which plottedValue refuses, so that
    // heater keeps its set-point; parts beyond the edited fields are ignored.
    for (std::size_t i = 0; i < commands::kMaxFields && row->edits[i]; ++i)
        press.fields[i] = i < std::size_t(parts.size()) ? parts[qsizetype(i)] : QString();
    return press;
}

} // namespace

RecordGraph readRecordGraph(serial::RecordReader& reader, const RecordPart& part,
                            const std::function<bool(double)>& progress) {
    RecordGraph graph;
    serial::RecordEntry entry;
    bool shown = false;
    for (;;) {
        const serial::RecordReader::Next next = reader.next(entry);
        if (next == serial::RecordReader::Next::End)
            break;
        if (next == serial::RecordReader::Next::Failed) {
            graph.readError = reader.why();
            break;
        }
        ++graph.lines;
        // The look at the cancel stands before the malformed lines are skipped, so that a long run
        // of them can still be interrupted.
        if (graph.lines % kProgressLines == 0 && progress) {
            const double share =
                reader.size() > 0 ? double(reader.consumed()) / double(reader.size()) : 1;
            if (!progress(std::min(share, 1.0))) {
                graph.cancelled = true;
                break;
            }
        }
        if (next == serial::RecordReader::Next::Malformed) {
            if (graph.malformed++ == 0)
                graph.firstMalformed = reader.lineNumber();
            continue;
        }
        // Taken before the part is applied, so lines outside the part count for the zone too.
        graph.offsetMinutes = entry.offsetMinutes;
        // Both ends are inclusive. A line past the end is skipped rather than ending the loop, so
        // an entry with an earlier time further on is still taken.
        if ((part.fromMs && entry.utcMs < *part.fromMs) || (part.toMs && entry.utcMs > *part.toMs))
            continue;
        const GraphData::Millis at(entry.utcMs);
        if (entry.direction == serial::Direction::Received) {
            const std::optional<reports::Reading> reading = reports::interpret(entry.line);
            if (!reading)
                continue;
            graph.data.reported(reading->quantity, reading->text, at);
            ++graph.plotted;
        } else if (const std::optional<commands::Press> press = heaterPress(entry.line)) {
            graph.data.pressed(*press, at);
        } else {
            // Other sent lines leave the first and last times untouched.
            continue;
        }
        if (!shown)
            graph.firstMs = entry.utcMs;
        shown = true;
        // The record's times may step back, so the latest one is kept, not that of the last line.
        graph.lastMs = std::max(graph.lastMs, entry.utcMs);
    }
    return graph;
}

RecordLoader::~RecordLoader() {
    stop();
}

void RecordLoader::stop() {
    // The join may wait until the worker next looks at the flag, up to kProgressLines lines later.
    // The worker uses this object, so it has to end before the object does.
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
    m_done = true;
}

void RecordLoader::cancel() {
    // Does not wait: the worker stops at its next look, and loaded still follows with what was
    // read so far.
    m_cancel = true;
}

bool RecordLoader::start(const QString& path, const RecordPart& part, QString& error) {
    // The old worker must be joined before m_cancel is cleared below, or it would read on, and
    // before m_thread is assigned, since assigning over a joinable std::thread ends the program.
    stop();
    std::string why;
    std::shared_ptr<serial::RecordReader> reader =
        serial::RecordReader::open(QFile::encodeName(path).toStdString(), why);
    if (!reader) {
        error = QString::fromLocal8Bit(why);
        return false;
    }
    m_cancel = false;
    m_done = false;
    const std::uint64_t run = ++m_run;
    m_thread = std::thread([this, reader, part, run] {
        int shownPermille = -1;
        auto graph = std::make_shared<RecordGraph>(
            readRecordGraph(*reader, part, [this, &shownPermille](double share) {
                if (m_cancel)
                    return false;
                // Whole thousandths keep the owner's queue short: 0.1234 and 0.1239 are both 123,
                // so the second posts nothing.
                const int permille = int(share * 1000);
                if (permille != shownPermille) {
                    shownPermille = permille;
                    QMetaObject::invokeMethod(
                        this, [this, share] { Q_EMIT progressed(share); }, Qt::QueuedConnection);
                }
                return true;
            }));
        // Taken on the owner's thread, unless a newer reading has begun.
        QMetaObject::invokeMethod(
            this,
            [this, graph, run] {
                if (run != m_run)
                    return;
                // Set before the signal, so that running() is already false in the slots.
                m_done = true;
                Q_EMIT loaded(graph);
            },
            Qt::QueuedConnection);
    });
    return true;
}
