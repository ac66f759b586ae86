// Start-up: the main window first (closing it ends the application), then the
// hidden preview window, then the message loop.
#include "MqttOptions.h"
#include "TForm1.h"
#include "TForm2.h"
#include "WindowLink.h"

#include <QApplication>
#include <QCommandLineParser>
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

} // namespace

int main(int argc, char** argv) {
    ConsoleApplication app(argc, argv);
    // The title captions the error boxes; it is not a display name, which the
    // platform would append to every window caption.
    QApplication::setApplicationName(QString::fromLatin1(kTitle));
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    mqtt::addOptions(parser);
    parser.process(app);
    QString mqttError;
    std::optional<mqtt::Settings> mqttSettings = mqtt::readOptions(parser, mqttError);
    if (!mqttError.isEmpty()) {
        std::fprintf(stderr, "cnc-console: %s\n", qPrintable(mqttError));
        return 2;
    }
    try {
        TForm1 form1;
        app.mainWindow = &form1;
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
