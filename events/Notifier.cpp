/*
 * Sends events to the desktop's notification service over D-Bus without waiting for the answer.
 * notify() refuses early when there is no bus or too many calls are open; otherwise it builds the
 * call, counts it and leaves the rest to a watcher, whose handler lowers the count and keeps the
 * returned id for the next event of the same kind. Both ways of failing meet in failed(), which
 * reports only the first.
 */
#include "events/Notifier.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace events {
namespace {

struct Texts {
    // Gives tr() the context "Notifier"; the class's own tr() would use its qualified name,
    // events::Notifier.
    Q_DECLARE_TR_FUNCTIONS(Notifier)
};

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// The freedesktop urgencies: what the operator must act on stays up.
constexpr unsigned char kNormal = 1;
constexpr unsigned char kCritical = 2;

unsigned char urgency(Kind kind) {
    // Has no default, so a compiler that checks switches over enums can point out a kind not yet
    // placed here.
    switch (kind) {
    case Kind::HeaterOverLimit:
    case Kind::HeaterFalling:
    case Kind::PortLost:
    case Kind::CommandCut:
        return kCritical;
    case Kind::EndStopTripped:
    case Kind::EndStopCleared:
    case Kind::ControllerSilent:
    case Kind::LinesUnsent:
        return kNormal;
    }
    return kNormal;
}

// The freedesktop image-data hint: width, height, row stride, alpha, bits a
// sample, samples a pixel, and the bytes, row by row.
struct ImageData {
    QImage image;
};

QDBusArgument& operator<<(QDBusArgument& out, const ImageData& data) {
    const QImage& i = data.image;
    // The order and types of these fields are the wire format. Alpha, 8 bits and 4 samples are
    // fixed because setPicture() converts to RGBA8888. A 128x64 picture arrives here as 64x32,
    // with a stride of 256 and 8192 bytes.
    out.beginStructure();
    out << i.width() << i.height() << int(i.bytesPerLine()) << true << 8 << 4
        << QByteArray(reinterpret_cast<const char*>(i.constBits()), qsizetype(i.sizeInBytes()));
    out.endStructure();
    return out;
}

// Only sent, never read back.
const QDBusArgument& operator>>(const QDBusArgument& in, ImageData&) {
    // Registering the type with Qt D-Bus needs this operator as well as the one above.
    return in;
}

} // namespace
} // namespace events

// The macro has to stand outside any namespace and before the type's first use in a QVariant,
// which is why the namespace is closed and reopened around it.
Q_DECLARE_METATYPE(events::ImageData)

namespace events {

Notifier::Notifier(QString appName, QString icon, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_appName(std::move(appName)), m_icon(std::move(icon)),
      m_bus(std::move(bus)) {}

void Notifier::setPicture(const QImage& picture) {
    constexpr int kSide = 64;
    m_picture = picture.isNull()
                    ? QImage()
                    : picture.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_RGBA8888);
    // Must be done before an ImageData is sent. notify() adds the hint only when m_picture is set,
    // so the type is known by then; registering again does no harm.
    if (!m_picture.isNull())
        qDBusRegisterMetaType<ImageData>();
}

void Notifier::failed(const QString& why) {
    // The exchange sets the flag and returns its old value, so every call after the first ends
    // here, whatever its reason.
    if (std::exchange(m_toldUnavailable, true))
        return;
    Q_EMIT unavailable(why);
}

void Notifier::notify(const Event& event) {
    if (!m_bus.isConnected()) {
        failed(Texts::tr("нет сеансовой шины D-Bus, уведомлений на рабочем столе не будет"));
        return;
    }
    // The event is counted and dropped, not queued; a place is free again when a call is answered
    // or times out.
    if (m_inFlight >= kInFlight) {
        ++m_dropped;
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kService), QStringLiteral("Notify"));
    QVariantMap hints;
    // The type matters: an unsigned char travels as a D-Bus byte, as the service expects, where an
    // int would not.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgency(event.kind)));
    hints.insert(QStringLiteral("category"), QStringLiteral("device"));
    hints.insert(QStringLiteral("desktop-entry"), m_icon);
    if (!m_picture.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(ImageData{m_picture}));
    const std::size_t kind = std::size_t(event.kind);
    // These follow the order and types of Notify's parameters. An id of 0 in m_replaces asks for a
    // new notification, any other replaces that one.
    call << m_appName << m_replaces[kind] << m_icon << event.text
         << event.time.toLocalTime().toString(QStringLiteral("HH:mm:ss")) << QStringList() << hints
         << qint32(kShown.count());
    // Asynchronous, so that the window never waits on the desktop; no
    // auto-start, so that a missing service answers at once.
    call.setAutoStartService(false);
    ++m_inFlight;
    auto* watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(call, int(kCallTimeout.count())), this);
    // The handler takes `kind` by value because the event may be gone when the answer comes. The
    // watcher is a child of this object, so no handler runs after its destruction.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, kind](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                // Comes before the error check so that a failed or timed-out call gives its place
                // back too.
                --m_inFlight;
                const QDBusPendingReply<quint32> reply = *done;
                if (reply.isError()) {
                    failed(Texts::tr("нет службы уведомлений рабочего стола (%1), уведомлений не "
                                     "будет")
                               .arg(reply.error().message()));
                    return;
                }
                m_replaces[kind] = reply.value();
                Q_EMIT shown(Kind(kind), reply.value());
            });
}

} // namespace events
