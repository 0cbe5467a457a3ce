#pragma once

#include "links/core/LinkIdentity.h"
#include "platform/CString.h"

#include <string_view>

class I2C;
class tostream;

// What the command elements use of the projector-control tool: its current
// transport and its log channel. The tool installs itself for its lifetime;
// without it there is no current transport and the log goes to a channel of
// the same name opened for the write.
class IProjectorHost
{
public:
    static constexpr const char* kLogChannel = "Projector Control";

    virtual ~IProjectorHost() = default;
    // Not owned by the caller; null when no link is open.
    virtual I2C* GetCurrentTransport() = 0;
    // The "Projector Control" channel, kept for the life of the tool.
    virtual tostream& GetLogStream() = 0;
    // The physical link of the current transport, or the one it would be
    // made for now; unknown without a tool.
    virtual zyn::LinkIdentity GetCurrentLinkIdentity() { return {}; }
    // An attempt that sent nothing, and why: in the channel (and, by the
    // tool, in the main window's status bar).
    virtual void TellRefused(const CString& text);

    // Whether a download holds `link`: then `attempt` ("Read all") is refused
    // before anything is sent, told once through the host (or the channel
    // of its name without one), and the answer is true.
    static bool RefusedOnHeldLink(const zyn::LinkIdentity& link, std::string_view attempt);
    // The same for the host's current link.
    static bool RefusedOnCurrentLink(std::string_view attempt);

    // Whether a batch file is being recorded.
    virtual bool IsRecording() { return false; }
    // Adds one whole record (a command's comment line and its batch line,
    // each ending in CR LF) to the batch file being recorded. A record that
    // cannot be written ends the recording; the host tells the user.
    virtual void Record(std::string_view record) { (void)record; }

    // The one stop request of projector control: the "cancel" button and the
    // batch Stop set it; waits, command queues and loops look at it; the
    // tool clears it at the next idle time.
    void SetCancel(bool cancel)
    {
        m_cancel = cancel;
        if (!cancel)
            m_cancelReason.Empty();
    }
    bool GetCancel() const { return m_cancel; }
    // The cancel for a reason other than a person's Cancel or Stop (the
    // program ends on a signal: "the suite was ended by SIGTERM"): a run it
    // ends says so. Cleared with the cancel.
    void CancelFor(const CString& why)
    {
        m_cancel = true;
        m_cancelReason = why;
    }
    // The host's cancel flag; false without a host.
    static bool IsCancelRequested();
    // Why the host's cancel stands, when CancelFor gave a reason; else empty.
    static CString CancelReason();

    static IProjectorHost* Get();
    // The tool calls it with itself when created and with null when destroyed.
    static void Set(IProjectorHost* host);

private:
    bool m_cancel = false;
    CString m_cancelReason;
};
