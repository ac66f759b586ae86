#pragma once
// The graphs of a traffic record, without any port. Road: RecordLoader opens
// the file on the caller's thread (so a missing or foreign file is said at
// once), then a thread of its own streams it through serial::RecordReader
// into a GraphData of its own: each received report at its recorded time, as
// the window's reports would have been, and each sent heater line ("T200;0")
// as the set-points a "Temp" button would have set. Times are the record's
// clock, milliseconds since the epoch (UTC). The traces keep their bound, so
// a record longer than TimeSeries::kSpan leaves its last hour, or the last
// hour of the part asked for. A line that is no record line is counted and
// skipped. Progress and the result reach the owner's thread as queued calls;
// the owner's end cancels and joins the thread.
#include "graphdata/GraphData.h"
#include "serial/Record.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

struct RecordPart {
    std::optional<std::int64_t> fromMs; // UTC; none: from the record's start
    std::optional<std::int64_t> toMs;   // none: to its end
};

struct RecordGraph {
    GraphData data;
    std::uint64_t lines = 0;          // every line read
    std::uint64_t plotted = 0;        // received reports within the part
    std::uint64_t malformed = 0;      // lines that are no record lines
    std::uint64_t firstMalformed = 0; // its line number, 0 for none
    std::int64_t firstMs = 0;         // the part's first and last times shown, UTC
    std::int64_t lastMs = 0;
    int offsetMinutes = 0; // the record's zone, of its last line
    bool cancelled = false;
    std::string readError; // the file could not be read to its end
};

// Reads the whole of `reader` into a RecordGraph. `progress` is called now
// and then with the share read (0 to 1); when it returns false the reading
// stops and the result says it was cancelled.
RecordGraph readRecordGraph(serial::RecordReader& reader, const RecordPart& part,
                            const std::function<bool(double)>& progress);

class RecordLoader : public QObject {
    Q_OBJECT
public:
    explicit RecordLoader(QObject* parent = nullptr) : QObject(parent) {}
    ~RecordLoader() override;

    // Starts reading `path` (after cancelling a reading under way); false
    // with the reason in `error` when the file cannot be opened as a record.
    bool start(const QString& path, const RecordPart& part, QString& error);
    void cancel();
    bool running() const { return m_thread.joinable() && !m_done; }

Q_SIGNALS:
    void progressed(double share);
    // Once a reading has ended, cancelled or not.
    void loaded(std::shared_ptr<RecordGraph> graph);

private:
    void stop();

    std::atomic<bool> m_cancel{false};
    bool m_done = true;
    std::uint64_t m_run = 0; // the reading whose results are still wanted
    std::thread m_thread;
};
