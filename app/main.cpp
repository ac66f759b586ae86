// Start-up: the main window first (closing it ends the application), then the
// hidden preview window, then the message loop.
#include "TForm1.h"
#include "TForm2.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QHostAddress>
#include <csignal>
#include <cstdio>
#include <exception>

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

} // namespace

int main(int argc, char** argv) {
    ConsoleApplication app(argc, argv);
    // The title captions the error boxes; it is not a display name, which the
    // platform would append to every window caption.
    QApplication::setApplicationName(QString::fromLatin1(kTitle));
    QApplication::setQuitOnLastWindowClosed(false);
    // Under a file-size limit a full log fails its write and is reported;
    // it must not end the console.
    std::signal(SIGXFSZ, SIG_IGN);

    // The relay listens on every interface unless told one address.
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption relayAddress(
        QStringLiteral("relay-address"),
        QStringLiteral("Relay server: listen on this numeric address only (for example "
                       "127.0.0.1) instead of on all interfaces."),
        QStringLiteral("address"));
    parser.addOption(relayAddress);
    parser.process(app);
    QHostAddress listenAddress(QHostAddress::Any);
    if (parser.isSet(relayAddress) && !listenAddress.setAddress(parser.value(relayAddress))) {
        std::fprintf(stderr, "cnc-console: not a numeric address: %s\n",
                     qPrintable(parser.value(relayAddress)));
        return 2;
    }

    try {
        TForm1 form1;
        app.mainWindow = &form1;
        form1.setRelayAddress(listenAddress);
        TForm2 form2;
        form1.setPreview(&form2);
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
