#pragma once

// The control record of the fake Cypress USB-Serial library
// (libfake_cyusbserial.so), got from its one extra export FakeCy_Control.

#include "links/adapters/CyUsbSerialAbi.h"

#include <cstdint>

struct FakeCyDevice
{
    std::uint16_t vid = 0x04B4;
    std::uint16_t pid = 0x000A;
    int type = 3; // interface type of the first interface
    char serial[32] = {};
};

struct FakeCyControl
{
    FakeCyDevice devices[4] = {FakeCyDevice{}};
    int deviceCount = 1;
    int listStatus = 0;
    int openStatus = 0;
    int openIndex = -1; // the index last opened
    int openCalls = 0;
    int closeCalls = 0;
    int openHandles = 0;

    std::uint32_t frequency = 100000; // I2C configuration, Hz
    int setConfigStatus = 0;
    CySpiConfig spi{};
    int setSpiStatus = 0;

    // The status of the next so many transfers.
    int failStatus = 0;
    int failTransfers = 0;

    // What the last transfer was handed.
    int lastAddr = -1;
    bool lastStop = false;
    bool lastNak = true;
    std::uint32_t lastTimeout = 0;
    int transferCalls = 0;
    int lastReadLength = -1;

    // GPIO pins: levels, and a status answered once per pin.
    std::uint8_t pins[32] = {};
    int pinStatus[32] = {};
    int gpioWrites[32] = {}; // per pin: value written + 1, 0 when not written
    int gpioCalls = 0;

    // The bus: status 0 for success.
    void* context = nullptr;
    int (*write)(void* context, std::uint8_t addr, const std::uint8_t* data, int count) = nullptr;
    int (*read)(void* context, std::uint8_t addr, std::uint8_t* data, int count) = nullptr;
};

extern "C"
{
    using FakeCyControlFn = FakeCyControl*();
}
