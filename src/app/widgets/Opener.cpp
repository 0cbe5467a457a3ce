#include "app/widgets/Opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace zyn
{
namespace
{
class DesktopOpener final : public Opener
{
public:
    bool Open(const CString& path) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path.ToQString()));
    }
};

Opener*& Current()
{
    static DesktopOpener desktop;
    static Opener* current = &desktop;
    return current;
}
} // namespace

Opener& GetOpener()
{
    return *Current();
}

OpenerOverride::OpenerOverride(Opener& opener) : m_previous(Current())
{
    Current() = &opener;
}

OpenerOverride::~OpenerOverride()
{
    Current() = m_previous;
}
} // namespace zyn
