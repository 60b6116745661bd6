/*
 * Runs the class library's forms and application object on Qt widgets. Each TForm enters itself in
 * a locked list of live forms and filters every application event, so it can swallow clicks while
 * captured and preview keys before its controls. Its handlers all run through Guard, which turns
 * an exception into an error box. TApplication owns the forms it adopts and makes the first of
 * them its main form. It keeps the running event loops so that Terminate can quit them from any
 * thread. Run shows the main form, runs one loop and then waits for worker threads; TScreen
 * applies the wait cursor on the UI thread.
 */
#include "vcl/Forms.h"
#include "vcl/Session.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "UiCall.h"
#include "vcl/Dialogs.h"
#include "vcl/Graphics.h"
#include "vcl/Thread.h"

namespace vcl {

// The screen outlives the application object, whose end still sets the cursor.
TScreen Screen;
TApplication Application;

namespace {

// Live forms, so that an owner handed over as a plain pointer can be checked
// before it is used as a window.
std::mutex g_formsMutex;
// Entries are added in the constructor and removed in the destructor, both under g_formsMutex;
// FindForm only compares addresses with them.
std::vector<const TForm*> g_forms;

// Wheel counts as a click here, so a captured form swallows wheel events too.
bool IsMouseClick(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick || type == QEvent::Wheel;
}

class MouseHook : public QObject {
public:
    MouseHook(QWidget* widget, QEvent::Type type, std::function<void(int, int)> handler)
        : QObject(widget), type_(type), handler_(std::move(handler)) {}

protected:
    // Only the asked-for event type on the widget the hook was made for reaches the handler.
    // Returning false lets the widget handle the event as well.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == type_ && watched == parent()) {
            const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
            // The local copy keeps the handler alive for the call even if the hook is deleted
            // meanwhile.
            const auto handler = handler_;
            Guard([&] { handler(p.x(), p.y()); });
        }
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void(int, int)> handler_;
};

}  // namespace

// F1 to F12 are consecutive in both code sets, so Key_F5 gives VK_F1 + 4. Digits and capital
// letters keep their ASCII values. Every other key gives 0, which the key preview passes over.
int VirtualKeyFromQt(int key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + (key - Qt::Key_F1);
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return VK_RETURN;
    if (key == Qt::Key_Escape) return VK_ESCAPE;
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return key;
    return 0;
}

// False before an application object exists or once it is gone.
bool IsUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// An exception that is not derived from std::exception is shown with an empty message.
void Guard(const std::function<void()>& fn) {
    // Nothing may leave through the Qt event loop: the exception display
    // itself is guarded too.
    auto show = [](const std::string& message) {
        try {
            Application.ShowException(message);
        } catch (...) {
            std::fprintf(stderr, "exception while showing an exception: %s\n", message.c_str());
        }
    };
    try {
        fn();
    } catch (const std::exception& error) {
        show(error.what());
    } catch (...) {
        show(std::string());
    }
}

// ---------------------------------------------------------------------------
// TForm

TForm::TForm(TForm* owner) : QWidget(nullptr), owner_(owner) {
    // Closing only hides the form. It is deleted by Release or by its owner, such as
    // Application.Reset for adopted forms.
    setAttribute(Qt::WA_DeleteOnClose, false);
    {
        std::lock_guard lock(g_formsMutex);
        g_forms.push_back(this);
    }
    // Every application event passes this form's eventFilter, which uses Contains to keep only
    // those aimed at its own widgets. A form made before the application object gets no filter.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TForm::~TForm() {
    // A form destroyed during its modal run ends the loop that waits on it.
    if (modalLoop_ != nullptr) modalLoop_->quit();
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    std::lock_guard lock(g_formsMutex);
    g_forms.erase(std::remove(g_forms.begin(), g_forms.end(), this), g_forms.end());
}

// Gives back a form only when the pointer is the address of a live one; anything else, null
// included, gives nullptr.
TForm* FindForm(const void* object) {
    if (object == nullptr) return nullptr;
    std::lock_guard lock(g_formsMutex);
    for (const TForm* form : g_forms)
        if (static_cast<const void*>(form) == object) return const_cast<TForm*>(form);
    return nullptr;
}

// FormCreate runs at most once per form.
void TForm::RunCreate() {
    if (created_) return;
    created_ = true;
    Guard([this] { FormCreate(); });
}

// Runs once across Show and NotifyShown. OwnerCenter centres on the owner, or on the main form
// when there is no owner. When that base is missing or is the form itself, any position but
// Designed centres on the primary screen's free area. Example: a 400x300 form over an area centred
// at (960,540) moves to (760,390).
void TForm::ApplyPosition() {
    if (positioned_) return;
    positioned_ = true;
    QRect area;
    const TForm* base = owner_ != nullptr ? owner_ : Application.MainForm();
    if (position_ == TPosition::OwnerCenter && base != nullptr && base != this) {
        area = base->geometry();
    } else if (position_ != TPosition::Designed) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    }
    if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
}

void TForm::Show() {
    ApplyPosition();
    show();
    raise();
    activateWindow();
}

int TForm::ShowModal() { return CurrentDialogs().ShowModal(*this); }

// A modal form only sets mrCancel, which asks CloseQuery and may end its loop. A non-modal form
// stays when CloseQuery refuses, and hiding the main form ends the program.
void TForm::Close() {
    if (modal_) {
        SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery()) return;
    hide();
    if (Application.MainForm() == this) Application.Terminate();
}

void TForm::Release() { deleteLater(); }

bool TForm::CloseQuery() {
    bool canClose = true;
    Guard([&] { FormCloseQuery(canClose); });
    return canClose;
}

void TForm::SetModalResult(int result) {
    // A non-zero result on a modal form first asks FormCloseQuery. A refusal turns the result back
    // into mrNone, and the loop keeps running.
    if (modal_ && result != mrNone && !CloseQuery()) result = mrNone;
    modalResult_ = result;
    if (modal_ && result != mrNone && modalLoop_ != nullptr) modalLoop_->quit();
}

void TForm::Update() {
    if (isVisible()) repaint();
}

// EnterModal comes before the modal loop and LeaveModal after it, so Close and closeEvent end the
// loop instead of hiding the form.
void TForm::EnterModal(QEventLoop* loop) {
    modal_ = true;
    modalResult_ = mrNone;
    modalLoop_ = loop;
}

void TForm::LeaveModal() {
    modal_ = false;
    modalLoop_ = nullptr;
}

void TForm::NotifyShown() {
    ApplyPosition();
    Guard([this] { FormShow(); });
}

void TForm::NotifyActivated() { Guard([this] { FormActivate(); }); }

void TForm::SetBorderless(bool on) { setWindowFlag(Qt::FramelessWindowHint, on); }

void TForm::SetStayOnTop(bool on) { setWindowFlag(Qt::WindowStaysOnTopHint, on); }

void TForm::SetClientSize(int width, int height) { resize(width, height); }

// Qt takes corner radii, so the ellipse sizes are halved: 20 by 20 gives corners of radius 10. The
// mask is the rounded rectangle turned into a polygon.
void TForm::SetRoundRectRegion(int width, int height, int ellipseWidth, int ellipseHeight) {
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width, height), ellipseWidth / 2.0, ellipseHeight / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// The form's own capture and any Qt mouse grab are dropped before the window system takes the
// pointer for the move.
void TForm::BeginSystemMove() {
    ReleaseCapture();
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    if (QWindow* window = windowHandle()) window->startSystemMove();
}

// Capture is only a flag: while it is set, eventFilter swallows clicks and wheel events on the
// form's widgets.
void TForm::SetCapture() { captured_ = true; }

void TForm::ReleaseCapture() { captured_ = false; }

void TForm::SetFocus() {
    activateWindow();
    setFocus();
}

bool TForm::Contains(QObject* object) const {
    if (object == nullptr || !object->isWidgetType()) return false;
    // True for any widget whose top-level window is this form, the form itself included.
    return static_cast<QWidget*>(object)->window() == this;
}

void TForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only shows the program itself caused run FormShow; shows that come from the window system
    // are skipped.
    if (!event->spontaneous()) Guard([this] { FormShow(); });
}

bool TForm::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) NotifyActivated();
    return QWidget::event(event);
}

void TForm::closeEvent(QCloseEvent* event) {
    // A close asked for by the window system (or QWidget::close) ends like
    // Close(): a modal form ends its loop, the main form ends the program.
    if (modal_) {
        SetModalResult(mrCancel);
        event->ignore();
        return;
    }
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    if (Application.MainForm() == this) Application.Terminate();
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
    if (captured_ && IsMouseClick(event->type()) && Contains(watched)) return true;
    // Only keys that VirtualKeyFromQt maps are previewed; the rest take their usual way.
    if (keyPreview_ && !resendingKey_ && event->type() == QEvent::KeyPress && Contains(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int virtualKey = VirtualKeyFromQt(key->key());
        if (virtualKey != 0) {
            Guard([&] { FormKeyDown(virtualKey); });
            // The control gets the key once afterwards; delivering a copy keeps
            // the preview from running again while Qt hands the original on
            // to the parents of a control that ignores it.
            std::unique_ptr<QEvent> copy(key->clone());
            resendingKey_ = true;
            QCoreApplication::sendEvent(watched, copy.get());
            resendingKey_ = false;
            event->accept();  // delivered: the original goes no further
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// TApplication

TApplication::~TApplication() {
    // Finalize needs the Qt application; when none exists, nothing is torn down here.
    if (QCoreApplication::instance() != nullptr) Finalize();
}

namespace {

// The offscreen platform (headless runs and tests) says so for every raise,
// mask and size hint it cannot carry out; only its other messages are worth
// reading.
QtMessageHandler g_previousMessageHandler = nullptr;

// Drops only messages with this prefix and passes every other message to the handler installed
// before, if there is one.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
    if (g_previousMessageHandler != nullptr) g_previousMessageHandler(type, context, message);
}

}  // namespace

void TApplication::Initialize(int& argc, char** argv) {
    // An application object made elsewhere is used as it is; only one made here is deleted by
    // Finalize.
    if (QCoreApplication::instance() == nullptr) ownApp_ = new QApplication(argc, argv);
    detail::SettleSessionDisplay();
    // The static initialiser installs the filter once per process, so a repeated Initialize never
    // chains the filter onto itself.
    static const bool quiet = [] {
        g_previousMessageHandler = qInstallMessageHandler(QuietOffscreen);
        return true;
    }();
    (void)quiet;
    // Hiding windows must never end the program; only the main form does.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The windows name the fonts of the system they were made for; where one
    // is missing, a font with Korean glyphs stands in, and the forms' default
    // is the class library's Tahoma of 8 points.
    for (const char* name : {"Tahoma", "굴림", "Gulim", "MS Sans Serif"}) {
        const QString family = QString::fromUtf8(name);
        if (!QFontDatabase::hasFamily(family)) QFont::insertSubstitution(family, QString::fromLatin1(kFallbackFont));
    }
    QApplication::setFont(QFont(QStringLiteral("Tahoma"), 8));
}

// The first adopted form becomes the main form; Reset deletes the adopted forms, newest first.
void TApplication::Adopt(TForm* form) {
    forms_.emplace_back(form);
    if (mainForm_.isNull()) mainForm_ = form;
}

// Shows and loops only when there is a main form and no Terminate came first. Either way it waits
// for worker threads and returns 0.
int TApplication::Run() {
    if (!terminated_ && !mainForm_.isNull()) {
        mainForm_->Show();
        QEventLoop loop;
        // Registered so that Terminate can quit it.
        PushLoop(&loop);
        // A Terminate from a handler of the first show may already have come.
        if (!terminated_) loop.exec();
        PopLoop(&loop);
    }
    WaitForThreads();
    return 0;
}

// Waits through 10 ms event loops, so queued UI work keeps running while the threads finish. Off
// the UI thread it returns at once.
void TApplication::WaitForThreads() {
    if (!IsUiThread()) return;
    constexpr int kPollMs = 10;
    while (TThread::RunningCount() > 0) {
        QEventLoop loop;
        QTimer::singleShot(kPollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// terminated_ is set at once, so a Run not yet in its loop never enters it. From another thread,
// the quit is queued to the application's thread. Without an application object, only the flag is
// set.
void TApplication::Terminate() {
    terminated_ = true;
    if (IsUiThread()) {
        QuitLoops();
    } else if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [this] { QuitLoops(); }, Qt::QueuedConnection);
    }
}

void TApplication::QuitLoops() {
    // Quits every registered loop: the main one and any nested ones.
    for (QEventLoop* loop : loops_) loop->quit();
}

void TApplication::PushLoop(QEventLoop* loop) { loops_.push_back(loop); }

void TApplication::PopLoop(QEventLoop* loop) {
    loops_.erase(std::remove(loops_.begin(), loops_.end(), loop), loops_.end());
}

void TApplication::ShowException(const std::exception& error) { ShowException(std::string(error.what())); }

void TApplication::ShowException(const std::string& message) {
    CurrentDialogs().MessageBox(nullptr, message, Title, platform::MB_OK | platform::MB_ICONERROR);
}

// Waits for the workers before deleting the forms, then returns the application to its state
// before any form was adopted.
void TApplication::Reset() {
    WaitForThreads();
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) delete it->data();
    forms_.clear();
    mainForm_ = nullptr;
    terminated_ = false;
    Title.clear();
    loops_.clear();
    // Lifts a wait cursor that is still overriding.
    Screen.SetCursor(crDefault);
}

void TApplication::Finalize() {
    Reset();
    delete ownApp_;
    ownApp_ = nullptr;
}

// An exception from entry is shown, not passed on; the result is always 0.
int RunGuarded(const std::function<void()>& entry) {
    Guard(entry);
    return 0;
}

// ---------------------------------------------------------------------------
// TScreen

void TScreen::SetCursor(int cursor) {
    // The value is stored at once. Qt is updated on the UI thread, through a post when called from
    // elsewhere.
    cursor_ = cursor;
    if (IsUiThread())
        Apply();
    else
        detail::Post([this] { Apply(); });
}

void TScreen::Apply() {
    if (QGuiApplication::instance() == nullptr) return;
    // Only crHourGlass shows the wait cursor. overridden_ keeps at most one Qt override pushed, so
    // repeated hourglass calls need only one restore.
    const bool wait = cursor_ == crHourGlass;
    if (wait && !overridden_) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        overridden_ = true;
    } else if (!wait && overridden_) {
        QGuiApplication::restoreOverrideCursor();
        overridden_ = false;
    }
}

// ---------------------------------------------------------------------------
// Hooks

void OnMouseDown(QWidget* widget, std::function<void(int x, int y)> handler) {
    // The hook is a child of the widget and is deleted with it.
    widget->installEventFilter(new MouseHook(widget, QEvent::MouseButtonPress, std::move(handler)));
}

void OnMouseMove(QWidget* widget, std::function<void(int x, int y)> handler) {
    // Tracking delivers move events even when no button is pressed.
    widget->setMouseTracking(true);
    widget->installEventFilter(new MouseHook(widget, QEvent::MouseMove, std::move(handler)));
}

void OnClick(QAbstractButton* button, std::function<void()> handler) {
    // The button is the connection's context object, so the connection ends with it; the handler
    // runs guarded.
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [handler = std::move(handler)] { Guard(handler); });
}

}  // namespace vcl
