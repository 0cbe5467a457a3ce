#pragma once

#include "links/adapters/CyUsbSerialAbi.h"
#include "links/core/GPIO_Interface.h"

class CyUsbSerialApi;
class tostream;

// The GPIO pins of a Cypress USB-Serial bridge, offered by both Cypress
// transports. Results: 1 success, 0 failure. The owning transport supplies the
// handle, binding, streams, re-open and attempt count.
class CyGPIO : public GPIO_Interface
{
public:
    int ConfigGpio(int configuration) override;
    int GetGpioConfig(int* configuration) override;
    int ReadGpio(int* levels) override;
    int WriteGpio(int levels, int mask) override;

    virtual CyHandle GetHandle() = 0;
    virtual CyUsbSerialApi& GetApi() = 0;
    virtual tostream& GetTraceStream() = 0;
    virtual tostream& GetErrorStream() = 0;
    virtual void Reopen() = 0;
    virtual int GetRetries() = 0;

    static const char* CyStatusText(int status);
    static constexpr int kPins = 19;

protected:
    void ErrorLine(const char* text);
};
