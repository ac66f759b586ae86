// The graph window inside the main window: the read-outs' context menus gain
// "График", which opens the window on the tab of that read-out; Ctrl+G (named
// in the read-outs' tooltips) opens it from anywhere in the window. The data is
// gathered all along (ExecCmd, the "Temp" buttons); the window is only made
// when first asked for.
#include "app/Controls.h"
#include "app/GraphWindow.h"
#include "app/TForm1.h"
#include "protocol/Quantities.h"
#include "widgets/Widgets.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <functional>

namespace {

// The read-out's own menu (copy, select all) with "График" below it.
class ReadoutMenu : public QObject {
public:
    using Open = std::function<void(GraphTab)>;
    ReadoutMenu(QLineEdit* readout, GraphTab tab, Open open)
        : QObject(readout), m_tab(tab), m_open(std::move(open)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ContextMenu)
            return false;
        auto* readout = static_cast<QLineEdit*>(watched);
        QMenu* menu = readout->createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        QAction* graph = menu->addAction(TForm1::tr("График"));
        graph->setObjectName(QStringLiteral("graphAction"));
        connect(graph, &QAction::triggered, this, [this] { m_open(m_tab); });
        // popup, not exec: no nested event loop for the menu.
        menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }

private:
    GraphTab m_tab = GraphTab::Heaters;
    Open m_open;
};

} // namespace

void TForm1::setupGraphs() {
    // Every read-out of a quantity with a graph tab opens that tab: the
    // set-positions, which are not plotted, open the positions as well.
    for (std::size_t i = 0; i < quantities::kCount; ++i) {
        const quantities::Quantity& q = quantities::kQuantities[i];
        Readout* readout = m_shown.readout(i);
        if (!q.tab || !readout)
            continue;
        readout->installEventFilter(
            new ReadoutMenu(readout, *q.tab, [this](GraphTab shown) { showGraph(shown); }));
    }
    auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
    key->setObjectName(QStringLiteral("graphShortcut"));
    connect(key, &QShortcut::activated, this,
            [this] { showGraph(m_graphWindow ? m_graphWindow->currentTab() : GraphTab::Heaters); });
}

void TForm1::showGraph(GraphTab tab) {
    if (!m_graphWindow)
        m_graphWindow = std::make_unique<GraphWindow>(m_graphs);
    m_graphWindow->setDialogs(m_dialogs);
    m_graphWindow->showTab(tab);
    m_graphWindow->show();
    m_graphWindow->raise();
    m_graphWindow->activateWindow();
}

void TForm1::showGraphRecord(const QString& path) {
    showGraph(GraphTab::Heaters);
    m_graphWindow->openRecord(path);
}
