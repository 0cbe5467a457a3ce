#include "links/core/WriteLimit.h"

#include "links/core/I2C.h"
#include "links/orvane/OrvaneFrame.h"
#include "links/orvane/USBOrvane.h"

namespace
{
// A bound that the framing alone already fills is left as it is: the link
// refuses the write with its own report, and no caller loops on pieces of
// nothing.
int Less(int maxMessage, int framing)
{
    return maxMessage > framing ? maxMessage - framing : maxMessage;
}
} // namespace

int LargestWrite(I2C& link, int subAddress)
{
    const int maxMessage = link.GetMaxMsgSize();
    switch (link.TypeID())
    {
    case 3: // DeVaSys: one adapter call holds the sub-address bytes and the data
        return Less(maxMessage, subAddress >= 256 ? 2 : 1);
    case 12: // Orvane USB: the frame's payload, whatever the message size says
        return USBOrvane::kMaxCount;
    case 14: // Orvane through DeVaSys: the whole frame, checksum byte included,
             // stays strictly below the transfer size
        return Less(maxMessage, zyn::orvane::kHeaderSize + 1 + 1);
    case 15: // Orvane through the USB-to-I2C Pro: the frame before its checksum
        return Less(maxMessage, zyn::orvane::kHeaderSize);
    default:
        return maxMessage;
    }
}
