// Start-up: the command line first (options that only print end here, before
// any window or display is needed), then the main window (closing it ends the
// application), then the hidden preview window, then the MQTT publisher when
// asked for, then the message loop.
#include "CommandLine.h"
#include "MqttOptions.h"
#include "PortList.h"
#include "QtTranslations.h"
#include "TForm1.h"
#include "TForm2.h"
#include "WindowLink.h"

#include <QApplication>
#include <QHostAddress>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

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

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const cli::CommandLine line = cli::parse(arguments);
    print(line.out, stdout);
    print(line.err, stderr);
    if (line.exits)
        return line.status;
    if (line.isSet(QStringLiteral("list-ports"))) {
        print(ports::report(), stdout);
        return 0;
    }
    // The relay listens on every interface unless told one address.
    QHostAddress listenAddress(QHostAddress::Any);
    if (line.isSet(QStringLiteral("relay-address")) &&
        !listenAddress.setAddress(line.value(QStringLiteral("relay-address")))) {
        print(QCoreApplication::translate("CommandLine", "%1: не числовой адрес: «%2»\n")
                  .arg(QString::fromLatin1(cli::kProgram),
                       line.value(QStringLiteral("relay-address"))),
              stderr);
        return cli::kUsageError;
    }
    QString mqttError;
    std::optional<mqtt::Settings> mqttSettings =
        mqtt::readOptions(mqtt::OptionValues{[&](const QString& name) { return line.isSet(name); },
                                             [&](const QString& name) { return line.value(name); }},
                          mqttError);
    if (!mqttError.isEmpty()) {
        print(QStringLiteral("%1: %2\n").arg(QString::fromLatin1(cli::kProgram), mqttError),
              stderr);
        return cli::kUsageError;
    }

    ConsoleApplication app(argc, argv);
    // The title captions the error boxes; it is not a display name, which the
    // platform would append to every window caption.
    QApplication::setApplicationName(QString::fromLatin1(kTitle));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(CNC_APP_ID));
    QApplication::setQuitOnLastWindowClosed(false);
    installQtTranslations(app); // without the catalogue Qt's texts stay English
    // Under a file-size limit a full log fails its write and is reported;
    // it must not end the console.
    std::signal(SIGXFSZ, SIG_IGN);

    try {
        TForm1 form1;
        app.mainWindow = &form1;
        form1.setRelayAddress(listenAddress);
        TForm2 form2;
        form1.setPreview(&form2);
        // Declared after the windows: it says goodbye to the broker before they go.
        std::unique_ptr<mqtt::Publisher> publisher;
        if (mqttSettings) {
            publisher = std::make_unique<mqtt::Publisher>(std::move(*mqttSettings));
            mqtt::attach(*publisher, form1);
        }
        QObject::connect(&form1, &TForm1::closed, &app, &QApplication::quit);
        form1.show();
        QApplication::exec();
        app.mainWindow = nullptr;
    } catch (const std::exception& e) {
        defaultDialogs().error(nullptr, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        defaultDialogs().error(nullptr, QString());
    }
    return 0;
}
