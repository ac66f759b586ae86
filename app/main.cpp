// Start-up: the command line first (options that only print end here, before
// any window or display is needed), then the main window (closing it ends the
// application), then the hidden preview window, then the MQTT publisher when
// asked for, then the message loop. With --fleet the workshop board is the
// one window instead, and no port or publisher is made.
#include "app/BoardWindow.h"
#include "app/BrokerWiring.h"
#include "app/ProfileFields.h"
#include "app/QtTranslations.h"
#include "app/SignalEnd.h"
#include "app/TForm1.h"
#include "app/TForm2.h"
#include "cli/CommandLine.h"
#include "cli/PortList.h"
#include "cli/Profile.h"
#include "events/Notifier.h"
#include "mqtt/MqttOptions.h"
#include "serial/Capture.h"

#include <QApplication>
#include <QDialog>
#include <QHostAddress>
#include <QIcon>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

namespace {

constexpr const char* kTitle = "DIV-3O Vovadado-2016";

// Errors that escape a handler are shown with the standard error display and
// the loop goes on.
class ConsoleApplication : public QApplication {
public:
    using QApplication::QApplication;
    TForm1* mainWindow = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            report(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            report(QString());
        }
        return false;
    }

private:
    void report(const QString& text) {
        if (mainWindow)
            mainWindow->dialogs().error(mainWindow, text);
        else
            defaultDialogs().error(nullptr, text);
    }
};

void print(const QString& text, std::FILE* to) {
    if (!text.isEmpty())
        std::fputs(text.toLocal8Bit().constData(), to);
}

// The record of the traffic, opened before any window, so that a file that
// cannot be written ends the start with its reason.
std::unique_ptr<serial::Capture> openCapture(const QString& path) {
    std::string error;
    auto capture = serial::Capture::open(path.toLocal8Bit().toStdString(), error);
    if (!capture)
        print(QCoreApplication::translate("CommandLine",
                                          "%1: не удаётся открыть файл записи обмена «%2»: %3\n")
                  .arg(QString::fromLatin1(cli::kProgram), path, QString::fromLocal8Bit(error)),
              stderr);
    return capture;
}

// The bound --stale-after gives, in seconds (a fraction allowed); zero for a
// text that is none.
std::chrono::milliseconds staleBound(const QString& text) {
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (!ok || !(seconds >= 0.1 && seconds <= 86400))
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(qRound64(seconds * 1000));
}

// The limit --heater-limit gives, in °C; none for a text that is no
// temperature a heater can have.
std::optional<double> heaterLimit(const QString& text) {
    bool ok = false;
    const double celsius = text.trimmed().toDouble(&ok);
    if (!ok || !(celsius > 0 && celsius <= 2000))
        return std::nullopt;
    return celsius;
}

// What the command line settles before any window is made.
struct Start {
    cli::CommandLine line;
    QHostAddress listenAddress{QHostAddress::Any}; // every interface unless told one
    std::optional<mqtt::Settings> mqttSettings;    // set: publish to that broker
    std::optional<mqtt::Settings> fleetSettings;   // set: the board of that broker alone
    std::unique_ptr<serial::Capture> capture;      // set: record the traffic there
    std::chrono::milliseconds staleAfter{0};       // a silent controller's bound; 0: none
    std::optional<double> heaterLimit;             // set: a heater past it is an event
    std::optional<int> exitStatus;                 // set: the program ends with it
    QString profile;                               // set: the set-up is kept there
    profile::Values profileValues;                 // what the window takes from it
};

QString profileFailure(const QString& path, int line, const QString& reason) {
    const QString where =
        line > 0 ? QCoreApplication::translate("CommandLine", "%1: профиль «%2», строка %3: %4\n")
                       .arg(QString::fromLatin1(cli::kProgram), path)
                       .arg(line)
                       .arg(reason)
                 : QCoreApplication::translate("CommandLine", "%1: профиль «%2»: %3\n")
                       .arg(QString::fromLatin1(cli::kProgram), path, reason);
    return where;
}

// The profile is read and checked whole before any window is made: a file
// that cannot be taken whole ends the start with its line and reason.
bool readProfile(const QString& path, Start& start) {
    const profile::Read read = profile::read(path, profilefields::schema());
    if (!read.ok) {
        print(profileFailure(path, read.line, read.reason), stderr);
        return false;
    }
    start.profile = path;
    start.profileValues = read.values;
    return true;
}

// The texts printed here are made under an application object that needs no
// display, which carries the catalogues of the language asked for; it is gone
// again before the window's application object is made.
Start readCommandLine(char* program, const QStringList& arguments) {
    int count = 1;
    char* only[] = {program, nullptr};
    QCoreApplication texts(count, only);
    installLanguage(texts, cli::languageOf(arguments));

    Start start;
    start.line = cli::parse(arguments);
    const cli::CommandLine& line = start.line;
    print(line.out, stdout);
    print(line.err, stderr);
    if (line.exits) {
        start.exitStatus = line.status;
    } else if (line.isSet(QStringLiteral("list-ports"))) {
        print(ports::report(), stdout);
        start.exitStatus = 0;
    } else if (line.isSet(QStringLiteral("relay-address")) &&
               !start.listenAddress.setAddress(line.value(QStringLiteral("relay-address")))) {
        print(QCoreApplication::translate("CommandLine", "%1: не числовой адрес: «%2»\n")
                  .arg(QString::fromLatin1(cli::kProgram),
                       line.value(QStringLiteral("relay-address"))),
              stderr);
        start.exitStatus = cli::kUsageError;
    } else if (line.isSet(QStringLiteral("stale-after")) &&
               !(start.staleAfter = staleBound(line.value(QStringLiteral("stale-after"))))
                    .count()) {
        print(
            QCoreApplication::translate(
                "CommandLine", "%1: --stale-after ждёт число секунд от 0.1 до 86400: «%2»\n")
                .arg(QString::fromLatin1(cli::kProgram), line.value(QStringLiteral("stale-after"))),
            stderr);
    } else if (line.isSet(QStringLiteral("heater-limit")) &&
               !(start.heaterLimit = heaterLimit(line.value(QStringLiteral("heater-limit"))))) {
        print(QCoreApplication::translate(
                  "CommandLine", "%1: --heater-limit ждёт температуру в °C от 0 до 2000: «%2»\n")
                  .arg(QString::fromLatin1(cli::kProgram),
                       line.value(QStringLiteral("heater-limit"))),
              stderr);
        start.exitStatus = cli::kUsageError;
    } else if (line.isSet(QStringLiteral("profile")) &&
               !readProfile(line.value(QStringLiteral("profile")), start)) {
        start.exitStatus = cli::kUsageError;
    } else if (line.isSet(QStringLiteral("capture")) &&
               !(start.capture = openCapture(line.value(QStringLiteral("capture"))))) {
        start.exitStatus = cli::kUsageError;
    } else {
        QString mqttError;
        const mqtt::OptionValues values{[&](const QString& name) { return line.isSet(name); },
                                        [&](const QString& name) { return line.value(name); }};
        start.fleetSettings = mqtt::readFleetOptions(values, mqttError);
        if (mqttError.isEmpty() && !start.fleetSettings)
            start.mqttSettings = mqtt::readOptions(values, mqttError);
        if (!mqttError.isEmpty()) {
            print(QStringLiteral("%1: %2\n").arg(QString::fromLatin1(cli::kProgram), mqttError),
                  stderr);
            start.exitStatus = cli::kUsageError;
        }
    }
    return start;
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    char fallbackName[] = "cnc-console";
    Start start = readCommandLine(argc > 0 ? argv[0] : fallbackName, arguments);
    if (start.exitStatus)
        return *start.exitStatus;

    ConsoleApplication app(argc, argv);
    // The title captions the error boxes; it is not a display name, which the
    // platform would append to every window caption.
    QApplication::setApplicationName(QString::fromLatin1(kTitle));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(CNC_APP_ID));
    // Every window carries the menu entry's icon, by the entry's theme name.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral(CNC_APP_ID), QIcon(QStringLiteral(":/icons/icon.svg"))));
    QApplication::setQuitOnLastWindowClosed(false);
    installLanguage(app, start.line.language); // the window's texts and Qt's own
    // Under a file-size limit a full log fails its write and is reported;
    // it must not end the console.
    std::signal(SIGXFSZ, SIG_IGN);

    int status = 0;
    if (start.fleetSettings) {
        BoardWindow board(std::move(*start.fleetSettings));
        QObject::connect(&board, &BoardWindow::closed, &app, &QApplication::quit);
        const SignalEnd onSignal([&board](int) { board.close(); });
        board.show();
        QApplication::exec();
        return 0;
    }
    try {
        TForm1 form1;
        app.mainWindow = &form1;
        form1.applyProfile(start.profileValues);
        form1.setRelayAddress(start.listenAddress);
        if (start.capture)
            form1.setCapture(std::move(start.capture));
        form1.setStaleAfter(start.staleAfter);
        form1.setHeaterLimit(start.heaterLimit);
        TForm2 form2;
        form1.setPreview(&form2);
        // Each event on the desktop too, unless asked not to; without a
        // notification service the console says so once and goes on.
        std::unique_ptr<events::Notifier> notifier;
        if (!start.line.isSet(QStringLiteral("no-notify"))) {
            notifier = std::make_unique<events::Notifier>(
                QCoreApplication::translate("Notifier", "Пульт ЧПУ"), QStringLiteral(CNC_APP_ID));
            notifier->setPicture(QApplication::windowIcon().pixmap(64).toImage());
            QObject::connect(&form1, &TForm1::eventRaised, notifier.get(),
                             &events::Notifier::notify);
            QObject::connect(
                notifier.get(), &events::Notifier::unavailable, notifier.get(),
                [](const QString& why) {
                    print(QStringLiteral("%1: %2\n").arg(QString::fromLatin1(cli::kProgram), why),
                          stderr);
                });
        }
        // Declared after the windows: it says goodbye to the broker before they go.
        std::unique_ptr<mqtt::Publisher> publisher;
        if (start.mqttSettings) {
            publisher = std::make_unique<mqtt::Publisher>(std::move(*start.mqttSettings));
            mqtt::attach(*publisher, form1);
        }
        QObject::connect(&form1, &TForm1::closed, &app, &QApplication::quit);
        // A signal ends the console as the window's close does: the port's
        // bounded close, its lock removed, the broker told, the log written.
        const SignalEnd onSignal([&form1](int) {
            // An open box would hold the close up in its own loop; one
            // without an escape button ignores a close, not a reject.
            for (int i = 0; i < 8 && QApplication::activeModalWidget(); ++i) {
                QWidget* box = QApplication::activeModalWidget();
                if (auto* dialog = qobject_cast<QDialog*>(box))
                    dialog->reject();
                else
                    box->close();
            }
            form1.close();
        });
        form1.show();
        if (start.line.isSet(QStringLiteral("graph-record")))
            form1.showGraphRecord(start.line.value(QStringLiteral("graph-record")));
        QApplication::exec();
        app.mainWindow = nullptr;
        if (!start.profile.isEmpty()) {
            const QString why = profile::write(
                start.profile, profile::format(form1.profileValues(), profilefields::schema()));
            if (!why.isEmpty()) {
                print(profileFailure(start.profile, 0, why), stderr);
                status = 1;
            }
        }
    } catch (const std::exception& e) {
        defaultDialogs().error(nullptr, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        defaultDialogs().error(nullptr, QString());
    }
    return status;
}
