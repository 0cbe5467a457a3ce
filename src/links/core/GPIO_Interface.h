#pragma once

// General-purpose I/O of an adapter, handed out by a transport's
// QueryInterface("GPIO"). Each operation answers the adapter's result, 0 when
// the adapter cannot be asked. The meaning of the bits is the adapter's.
class GPIO_Interface
{
public:
    virtual ~GPIO_Interface() = default;
    virtual int ConfigGpio(int configuration) = 0;
    virtual int GetGpioConfig(int* configuration) = 0;
    virtual int ReadGpio(int* levels) = 0;
    virtual int WriteGpio(int levels, int mask) = 0;
};
