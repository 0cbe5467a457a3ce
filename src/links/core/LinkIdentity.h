#pragma once

#include <string>

namespace zyn
{
// Which physical link a transport talks over, whatever class or tool made it:
// the Flash Loader, the Vesk Loader and projector control each hold their own
// transport object, and two of them on one serial device (or one adapter)
// share the wire. `key` compares; `name` is what the user is told.
struct LinkIdentity
{
    std::string key;
    std::string name;

    // An identity nobody stamped (a transport made outside the factory)
    // is never the same link as another.
    bool IsKnown() const { return !key.empty(); }
    bool SameLinkAs(const LinkIdentity& other) const { return IsKnown() && key == other.key; }
};

// The link a transport of type `typeCode` (-1: the stored interface type)
// would talk over with the settings as they are now: the serial device a
// serial link's port number stands for (two serial link kinds on one port
// are one link), the USB device ids and selection of the USB links, the
// adapter of the adapter links, the projector server while it is shared.
LinkIdentity LinkIdentityOf(int typeCode);
} // namespace zyn
