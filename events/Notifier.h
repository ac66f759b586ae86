#pragma once
// Says each event on the desktop through the freedesktop notification
// service (org.freedesktop.Notifications on the session bus): one
// notification an event, with the console's name and icon, replacing the
// one the same kind put up before, so a desktop never fills with stale ones.
// The calls are asynchronous and bounded: the window never waits for the
// service, and a service that never answers holds at most kInFlight calls,
// each for at most kCallTimeout; events beyond that are dropped. Without a
// session bus or a notification service it says so once (unavailable()) and
// goes on without a word.
#include "events/Events.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>

namespace events {

class Notifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kInFlight = 8;
    static constexpr std::chrono::milliseconds kCallTimeout{5000};
    // How long a notification stays up, for the service to apply.
    static constexpr std::chrono::milliseconds kShown{10000};

    // `appName` and `icon` (a theme name or a file) go with each notification.
    Notifier(QString appName, QString icon, QDBusConnection bus = QDBusConnection::sessionBus(),
             QObject* parent = nullptr);
    // The icon's picture too, for a desktop whose theme lacks it (a console
    // not installed): sent as the notification's image-data, at most 64x64.
    void setPicture(const QImage& picture);

    void notify(const Event& event);
    // Answers still awaited from the service.
    int inFlight() const { return m_inFlight; }
    std::int64_t dropped() const { return m_dropped; }

Q_SIGNALS:
    // At most once: why the desktop cannot be told.
    void unavailable(const QString& why);
    // The service put up an event's notification under `id` (tests, logs).
    void shown(events::Kind kind, quint32 id);

private:
    void failed(const QString& why);

    QString m_appName;
    QString m_icon;
    QImage m_picture; // RGBA8888; null for none
    QDBusConnection m_bus;
    // The id the service gave each kind's last notification; 0 for none.
    std::array<quint32, kKindCount> m_replaces{};
    int m_inFlight = 0;
    std::int64_t m_dropped = 0;
    bool m_toldUnavailable = false;
};

} // namespace events
