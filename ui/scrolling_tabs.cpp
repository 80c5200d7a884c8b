#include "ui/scrolling_tabs.h"

#include <QEvent>
#include <QFrame>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// A scroll area as wide as its widget and a scroll bar, so that the bar
// never covers the widget; it asks for the widget's height but makes do with
// little. It follows the widget as its widgets come and go.
class TabScrollArea : public QScrollArea
{
public:
    QSize minimumSizeHint() const override
    {
        QSize size = QScrollArea::minimumSizeHint();
        if (widget() != nullptr) {
            size.setWidth(widget()->minimumSizeHint().width() + extra());
        }
        return size;
    }
    QSize sizeHint() const override
    {
        if (widget() == nullptr) {
            return QScrollArea::sizeHint();
        }
        const QSize wanted = widget()->sizeHint().expandedTo(widget()->minimumSizeHint());
        return QSize(wanted.width() + extra(), wanted.height() + 2 * frameWidth());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            keepWhole();
            updateGeometry();
        }
        return QScrollArea::eventFilter(watched, event);
    }

public:
    // The page scrolls rather than squeezing what it holds below the height it
    // asks for (a list of one row, a layout's cells out of sight).
    void keepWhole()
    {
        if (widget() != nullptr && widget()->layout() != nullptr) {
            const int wanted = widget()->layout()->totalSizeHint().height();
            if (widget()->minimumHeight() != wanted) {
                widget()->setMinimumHeight(wanted);
            }
        }
    }

private:
    int extra() const { return 2 * frameWidth() + verticalScrollBar()->sizeHint().width(); }
};

} // namespace

void scrollTabPages(QTabWidget *tabs)
{
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget *page = tabs->widget(i);
        QLayout *content = page->layout();
        if (content == nullptr) {
            continue;
        }
        auto *area = new TabScrollArea;
        area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *inner = new QWidget;
        inner->setObjectName(page->objectName() + QStringLiteral("Content"));
        // The layout, and the widgets in it, go over to the inner widget.
        inner->setLayout(content);
        area->setWidget(inner);
        area->keepWhole();
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->addWidget(area);
    }
    // Its layout keeps the tabs' size from before.
    tabs->updateGeometry();
}

void fitToScreen(QWidget *window)
{
    // Layouts keep the size hints they worked out last, before the widgets
    // built since: they work them out again.
    for (QLayout *layout : window->findChildren<QLayout *>()) {
        layout->invalidate();
    }
    QSize size = window->sizeHint().expandedTo(window->minimumSizeHint());
    if (const QScreen *screen = window->screen()) {
        // The window manager's frame and title bar come on top.
        size = size.boundedTo(screen->availableGeometry().size() - QSize(16, 64));
    }
    window->resize(size);
}
