// The command-line encoder on arbitrary Unicode (including lone surrogates):
// one byte per character, every byte survives a decode/encode round trip, and
// a text is reported encodable exactly when it survives an encode/decode one.
#include "protocol/Cp1251.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));
    const QByteArray bytes = cp1251::encode(text);
    if (bytes.size() > text.size())
        __builtin_trap();
    if ((cp1251::firstUnencodable(text) < 0) != (cp1251::decode(bytes) == text))
        __builtin_trap();
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    if (cp1251::encode(cp1251::decode(raw)) != QByteArray(raw.data(), qsizetype(raw.size())))
        __builtin_trap();
    return 0;
}
