// The main window's port list tells where each name leads, as the port
// report does, and follows the device as it comes and goes.
#include "app/TForm1.h"
#include "tests/support/PtyController.h"
#include "tests/support/TForm1Probe.h"

#include <QComboBox>
#include <QTemporaryDir>
#include <QtTest>

class TestPortListWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void portListTooltipsFollowTheDevice();

private:
    QString portsDir() const { return m_config->path() + QStringLiteral("/cnc-console/ports"); }

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<PtyController> m_pty;
};

void TestPortListWindow::init() {
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
}

void TestPortListWindow::cleanup() {
    m_pty.reset();
    m_config.reset();
}

void TestPortListWindow::portListTooltipsFollowTheDevice() {
    m_pty = std::make_unique<PtyController>(portsDir(), QStringLiteral("COM4"));
    QVERIFY(m_pty->ok());
    const QString ptyPath = QFileInfo(portsDir() + QStringLiteral("/COM4")).symLinkTarget();
    TForm1 formWindow;
    TForm1Probe form(formWindow);
    form.form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&formWindow));
    QComboBox* list = form.ComboBox1;
    const auto tip = [list](int row) { return list->itemData(row, Qt::ToolTipRole).toString(); };
    list->showPopup();
    QCOMPARE(tip(3), QStringLiteral("COM4: %1 (ссылка в папке портов), есть").arg(ptyPath));
    QVERIFY2(tip(4).startsWith(QLatin1String("COM5: /dev/ttyUSB0, ")), qPrintable(tip(4)));
    QCOMPARE(tip(15), QStringLiteral("Пустое имя: порт не откроется"));
    QCOMPARE(list->toolTip(), tip(3)); // the closed list tells of its current entry
    list->hidePopup();

    // The adapter goes away: the next look at the list says so.
    m_pty.reset();
    QVERIFY(
        QFile::link(QStringLiteral("/nonexistent/pts/99"), portsDir() + QStringLiteral("/COM4")));
    list->showPopup();
    QCOMPARE(tip(3), QStringLiteral("COM4: /nonexistent/pts/99 (ссылка в папке портов), нет"));
    list->hidePopup();
}

QTEST_MAIN(TestPortListWindow)
#include "test_portlist_window.moc"
