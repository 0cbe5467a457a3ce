#pragma once

class I2C;

// The most data bytes one SendData of `link` to `subAddress` carries, or -1
// when the link sets no bound of its own. GetMaxMsgSize counts a transfer as
// the adapter sees it, with the sub-address or the Orvane frame's header and
// checksum inside, and the Orvane USB link bounds its frames without reporting
// a size at all: a caller that cuts a long write into pieces needs this bound,
// or every piece is refused. It goes by the type code, so a shared projector
// reached through the projector server is bounded by its own link.
int LargestWrite(I2C& link, int subAddress);
