#pragma once

#include "layout/parser/LayoutTag.h"
#include "links/core/LinkIdentity.h"

#include <memory>

class I2C;

// One device on the bus: its address, timing, ready and error expressions
// and the link its commands use. A device naming a driver has a transport of
// its own, made at the first use and closed with the element, so two devices
// naming the same driver have two transports; without a driver it uses the
// projector-control tool's current link.
class TagI2C : public LayoutTag
{
public:
    static constexpr int kDefaultDelay = 50;
    static constexpr int kDefaultTimeout = 3000;

    explicit TagI2C(const CString& name);
    ~TagI2C() override;

    // The transport of the commands; null when there is none (no tool link,
    // or a link that could not be made).
    I2C* GetTransport();
    // The physical link the commands use (or would use, before the first).
    zyn::LinkIdentity GetLinkIdentity() const;

    int GetAddress() const { return m_address; }
    int GetDelay() const { return m_delay; }
    int GetTimeout() const { return m_timeout; }
    const CString& GetReady() const { return m_ready; }
    const CString& GetError() const { return m_error; }
    int GetDriver() const { return m_driver; }

protected:
    void ApplyAttribute(const CString& name, const CString& value) override;

private:
    int m_address = -1;
    int m_delay = kDefaultDelay;     // ms before each transfer and between ready polls
    int m_timeout = kDefaultTimeout; // ms to wait for ready
    CString m_ready;
    CString m_error;
    int m_driver = -1; // transport type code; -1 the tool's link
    std::unique_ptr<I2C> m_transport;
    zyn::LinkIdentity m_link; // of m_transport
    bool m_transportTried = false;
};
