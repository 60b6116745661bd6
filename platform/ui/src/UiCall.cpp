#include "UiCall.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "vcl/Forms.h"
#include "vcl/Thread.h"

namespace vcl::detail {

void Post(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        Guard(fn);
        return;
    }
    QMetaObject::invokeMethod(app, [fn = std::move(fn)] { Guard(fn); }, Qt::QueuedConnection);
}

void Call(const std::function<void()>& fn) {
    // The threads' synchronised calls: the hand-over goes through a mutex and
    // a condition variable of ours, which ThreadSanitizer sees; a blocking
    // queued connection waits on a semaphore inside Qt, which it does not.
    TThread::Synchronize(fn);
}

}  // namespace vcl::detail
