// The Qt form's work runner: the flow's work on a worker thread while this thread keeps
// painting and serving the journal's boxes, and the busy state in which every input meant
// for the window is dropped as it arrives.
#include <QApplication>
#include <QEvent>
#include <QWindow>
#include <thread>

#include "VelmoraForm.h"

namespace {

bool isUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

// Installed on the application while the window is at work: every input meant for
// the window (its native window or any of its widgets) is dropped as it arrives,
// so none waits to act once the work is over. Other windows, such as the
// journal's boxes, get theirs.
class InputBlocker : public QObject {
  public:
    explicit InputBlocker(QWidget* form) : form_(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!isUserInput(event->type())) return false;
        if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() == form_;
        if (auto* window = qobject_cast<QWindow*>(watched)) return window == form_->windowHandle();
        return false;
    }

  private:
    QWidget* form_;
};

}  // namespace

std::unique_ptr<QObject> TFormVelmora::makeInputBlocker(QWidget* form) {
    return std::make_unique<InputBlocker>(form);
}

void TFormVelmora::beginBusy() {
    blocking_ = true;
    pressView_ = nullptr;
    pressItem_ = nullptr;
    pressPane_ = nullptr;
    qApp->installEventFilter(inputBlocker_.get());
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    updateMenuBar();
}

void TFormVelmora::endBusy() {
    // Input that reached the application while the work ran is dropped now, with
    // the blocker still in place.
    QCoreApplication::processEvents();
    blocking_ = false;
    qApp->removeEventFilter(inputBlocker_.get());
    QGuiApplication::restoreOverrideCursor();
    pressView_ = nullptr;
    pressItem_ = nullptr;
    pressPane_ = nullptr;
    updateMenuBar();
}

void TFormVelmora::runWork(const std::function<void()>& work) {
    // What the flow drew is seen while the work blocks.
    repaint();
    working_.store(true);
    std::thread worker([this, &work] {
        work();
        working_.store(false);
        // Wakes this thread's loop below.
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection);
    });
    while (working_.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
}
