/*
 * Carries each report call to the UI thread as a closure: the notification methods copy their
 * arguments into a lambda and hand it to Post, which queues it and returns at once, while
 * AskForDisc alone blocks until the UI thread has answered. Each closure first checks the guarded
 * QObject, so a call that arrives after that object is destroyed does nothing.
 */
#include "diagnostic/QueuedTestReport.h"

#include "platform/Services.h"
#include "vcl/Thread.h"

void PostToUiThread(std::function<void()> call) { vcl::TThread::Queue(std::move(call)); }

void RunOnUiThreadAndWait(const std::function<void()>& call) { vcl::TThread::Synchronize(call); }

QueuedTestReport::QueuedTestReport(ITestReport& window, QObject* alive) : window_(window), alive_(alive) {}

// The lambda holds copies: it may run after this adapter is gone.
void QueuedTestReport::Post(std::function<void(ITestReport&)> call) const {
    PostToUiThread([window = &window_, alive = alive_, call = std::move(call)] {
        if (!alive.isNull()) call(*window);
    });
}

void QueuedTestReport::StepBegan() {
    Post([](ITestReport& w) { w.StepBegan(); });
}

void QueuedTestReport::StepEnded() {
    Post([](ITestReport& w) { w.StepEnded(); });
}

void QueuedTestReport::ShowStatus(const std::string& text, vcl::TColor colour) {
    // text is captured by value, as ShowDisc captures disc, because the queued call may run after
    // the caller's string or record is gone.
    Post([text, colour](ITestReport& w) { w.ShowStatus(text, colour); });
}

void QueuedTestReport::ClearStatus() {
    Post([](ITestReport& w) { w.ClearStatus(); });
}

void QueuedTestReport::ShowRange(uint32_t start, uint32_t end) {
    Post([start, end](ITestReport& w) { w.ShowRange(start, end); });
}

void QueuedTestReport::ShowProgressMaximum(uint32_t maximum) {
    Post([maximum](ITestReport& w) { w.ShowProgressMaximum(maximum); });
}

void QueuedTestReport::ShowProgress(uint32_t position) {
    Post([position](ITestReport& w) { w.ShowProgress(position); });
}

void QueuedTestReport::ShowDisc(const drive::DiscRecord& disc) {
    Post([disc](ITestReport& w) { w.ShowDisc(disc); });
}

int QueuedTestReport::AskForDisc(const std::string& prompt) {
    int answer = platform::IDCANCEL;
    // Capturing answer and prompt by reference works only because this call waits for the lambda
    // to run; with the window gone, answer keeps IDCANCEL.
    RunOnUiThreadAndWait([&] {
        if (!alive_.isNull()) answer = window_.AskForDisc(prompt);
    });
    return answer;
}

void QueuedTestReport::RunEnded(const std::string& verdict) {
    Post([verdict](ITestReport& w) { w.RunEnded(verdict); });
}
