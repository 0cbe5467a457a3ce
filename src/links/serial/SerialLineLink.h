#pragma once

#include "links/core/I2C.h"
#include "links/core/LinkTransactionGate.h"
#include "links/serial/CSerial.h"

// A link on the process's serial line. Every serial link shares the one port
// (CSerial) and with it the line's gate, so each of them is in a transaction
// while a transaction of any of them waits for its reply.
class SerialLineLink : public I2C
{
public:
    bool IsInTransaction() final { return CSerial::LineGate().IsBusy(); }
};
