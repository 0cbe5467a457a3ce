#pragma once

#include <QApplication>

#include <exception>
#include <functional>

namespace zyn
{
// The process's QApplication. Its one addition is exception containment: no
// C++ exception may unwind through Qt's event delivery (that ends the process
// without a word), so every event handler, filter and queued slot runs inside
// a catch here and the exception goes to the reporter.
class Application : public QApplication
{
    Q_OBJECT

public:
    // `where` names the kind of event ("event 12 to QPushButton", "idle").
    using ExceptionReporter = std::function<void(std::exception_ptr error, const char* where)>;

    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The shell installs its box here; the default writes one line to stderr.
    // Returns the previous reporter. GUI thread only.
    static ExceptionReporter SetExceptionReporter(ExceptionReporter reporter);

    // Hands the exception being handled to the reporter; call inside a catch.
    // Never throws: a reporter that throws is reported to stderr instead.
    static void ReportCurrentException(const char* where) noexcept;

    // A readable text for an exception: what() of standard exceptions, the
    // text of thrown CStrings and std::strings, "unknown exception" otherwise.
    static std::string Describe(std::exception_ptr error);
};
} // namespace zyn
