/*
 * Catches exceptions that leave Qt event handlers and turns them into a report. notify wraps each
 * delivery and passes what it catches to ReportCurrentException, which calls the installed
 * reporter or, without one, writes the text from Describe to stderr. The reporter is one
 * process-wide value without a lock.
 */
#include "platform/gui/Application.h"

#include "platform/CString.h"

#include <cstdio>
#include <string>

namespace zyn
{
namespace
{
Application::ExceptionReporter& Reporter()
{
    static Application::ExceptionReporter reporter;
    return reporter;
}

void WriteToStderr(const std::string& text, const char* where)
{
    std::fprintf(stderr, "zynplen: exception in %s: %s\n", where ? where : "?", text.c_str());
}
} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try
    {
        return QApplication::notify(receiver, event);
    }
    catch (...)
    {
        const std::string where = "event " + std::to_string(static_cast<int>(event->type())) + " to " +
                                  (receiver ? receiver->metaObject()->className() : "null");
        ReportCurrentException(where.c_str());
        return false;
    }
}

Application::ExceptionReporter Application::SetExceptionReporter(ExceptionReporter reporter)
{
    // The moved-from function has no defined content, so the next line must assign it, even when
    // the new reporter is empty.
    ExceptionReporter previous = std::move(Reporter());
    Reporter() = std::move(reporter);
    return previous;
}

std::string Application::Describe(std::exception_ptr error)
{
    try
    {
        std::rethrow_exception(error);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    catch (const CString& text)
    {
        return text.str();
    }
    catch (const std::string& text)
    {
        return text;
    }
    catch (...)
    {
        return "unknown exception";
    }
}

void Application::ReportCurrentException(const char* where) noexcept
{
    // Taken before the try: in the catch below the current exception would be the reporter's own,
    // while this still holds the first error.
    const std::exception_ptr error = std::current_exception();
    try
    {
        if (Reporter())
            Reporter()(error, where);
        else
            WriteToStderr(Describe(error), where);
    }
    catch (...)
    {
        // Building the text can throw too, and an exception leaving a noexcept function ends the
        // process.
        try
        {
            WriteToStderr(Describe(error) + " (and the reporter failed)", where);
        }
        catch (...)
        {
        }
    }
}
} // namespace zyn
