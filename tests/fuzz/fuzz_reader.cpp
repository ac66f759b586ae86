// The preview's reader on arbitrary input: stepped until the input is used up,
// with the path drawn at the largest scale. Overflowing fields must wrap
// without undefined behaviour, the store must never pass its capacity, and the
// reader must always make progress.
#include "preview/PathGeometry.h"
#include "preview/Reader.h"

#include <cstddef>
#include <cstdint>

namespace {

class Host : public preview::ReaderHost {
public:
    explicit Host(QByteArray input) : m_input(std::move(input)) {}
    const QByteArray& inputText() override { return m_input; }
    void readerNote(preview::Note, const QString& text) override { m_logged += text.size(); }
    void Redraw() override { ++m_redraws; }

private:
    QByteArray m_input;
    qsizetype m_logged = 0;
    int m_redraws = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Host host(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    preview::PathStore path;
    preview::Reader reader(host, path);
    // Each character takes at most a few steps (peek, consume, execute).
    const size_t limit = 4 * size + 8;
    for (size_t step = 0; step < limit && reader.available() > 0; ++step)
        reader.read_command();
    if (reader.available() > 0 || path.PathCount > preview::kPathCapacity)
        __builtin_trap();
    (void)reader.statusLine();
    preview::PathView view;
    view.ViewScale = 2000;
    (void)preview::pathPoints(path, view);
    return 0;
}
