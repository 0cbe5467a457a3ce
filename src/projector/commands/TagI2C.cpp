#include "projector/commands/TagI2C.h"

#include "links/core/I2C.h"
#include "links/core/I2CDriverTable.h"
#include "projector/commands/CommandAttributes.h"
#include "projector/data/DataTagSyntax.h"
#include "projector/executor/IProjectorHost.h"

TagI2C::TagI2C(const CString& name) : LayoutTag(name) {}

TagI2C::~TagI2C() = default;

void TagI2C::ApplyAttribute(const CString& name, const CString& value)
{
    if (name.CompareNoCase("addr") == 0)
        m_address = DataTagSyntax::ParseSigned(value);
    else if (name.CompareNoCase("delay") == 0)
        m_delay = DataTagSyntax::ParseSigned(value);
    else if (name.CompareNoCase("ready") == 0)
        m_ready = value;
    else if (name.CompareNoCase("error") == 0)
        m_error = value;
    else if (name.CompareNoCase("timeout") == 0)
        m_timeout = DataTagSyntax::ParseSigned(value);
    else if (name.CompareNoCase("driver") == 0)
    {
        const int code = CommandAttributes::ParseDriverName(value);
        if (code == -1)
            throw CString("Unrecognized I2C driver value: ") + value;
        m_driver = code;
    }
    else
        throw CString("Unrecognized I2C attribute: ") + name;
}

I2C* TagI2C::GetTransport()
{
    if (m_driver == -1)
    {
        IProjectorHost* host = IProjectorHost::Get();
        return host ? host->GetCurrentTransport() : nullptr;
    }
    // One attempt: a code with no transport class in this program stays
    // without one rather than being retried by every command.
    if (!m_transportTried)
    {
        m_transportTried = true;
        m_link = zyn::LinkIdentityOf(m_driver);
        m_transport = CreateI2CDriver(nullptr, m_driver);
    }
    return m_transport.get();
}

zyn::LinkIdentity TagI2C::GetLinkIdentity() const
{
    if (m_driver == -1)
    {
        IProjectorHost* host = IProjectorHost::Get();
        return host ? host->GetCurrentLinkIdentity() : zyn::LinkIdentity{};
    }
    return m_transportTried ? m_link : zyn::LinkIdentityOf(m_driver);
}
