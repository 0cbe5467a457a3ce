#pragma once

// Transport type codes: what TypeID answers, what the "I2CInterface" setting
// stores and what CreateI2CDriver builds from. Stored settings depend on the
// numbers.
enum I2CInterfaceType : int
{
    I2CTypeDeVaSys = 3,
    I2CTypeSerialBridge = 4,
    I2CTypeUsbNative = 5,
    I2CTypeTester = 6,
    I2CTypeGenericSerial = 7,
    I2CTypeI2CPro = 8,
    I2CTypeVulUsb = 9,
    I2CTypeUsbHid = 10,
    I2CTypeTumboSerial = 11,
    I2CTypeUsbOrvane = 12,
    I2CTypeOrvaneSerial = 13,
    I2CTypeDeVaSysOrvane = 14,
    I2CTypeI2CProOrvane = 15,
    I2CTypeCypressI2C = 16,
    I2CTypeCypressSPI = 17,
};

// Protocol kinds answered by GetDriverType; the flash loaders pick their
// command framing by it.
enum I2CDriverKind : int
{
    I2CDriverPlain = 0,
    I2CDriverFramed = 1,
    I2CDriverAdapter = 2,
    I2CDriverSpi = 3,
};
