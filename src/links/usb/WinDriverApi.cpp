#include "links/usb/WinDriverApi.h"

#include "links/usb/UsbLastError.h"

#include <cstring>

WinDriverApi& WinDriverApi::Instance()
{
    static WinDriverApi instance;
    return instance;
}

UsbApi* WinDriverApi::Open(int, int)
{
    zyn::usb::SetLastError(kUnavailable, -1);
    return nullptr;
}

int WinDriverApi::NotAttached()
{
    zyn::usb::SetLastError("Projector not attached", -1);
    return -1;
}

void WinDriverApi::GetName(char* out)
{
    std::strcpy(out, "Jungo WinDriver");
}
