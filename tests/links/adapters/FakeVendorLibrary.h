#pragma once

#include "sim/ProjectorModel.h"

#include <dlfcn.h>

#include <cstdint>
#include <vector>

namespace zyn::test
{
// Holds a fake vendor library loaded for the whole test, so its state lives
// on while the transport loads and unloads its own reference, and hands out
// the library's control record (reset to its defaults).
template <class Control> class FakeVendorLibrary
{
public:
    FakeVendorLibrary(const char* path, const char* controlExport)
        : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (m_handle == nullptr)
            return;
        using ControlFn = Control*();
        if (auto* control = reinterpret_cast<ControlFn*>(dlsym(m_handle, controlExport)))
        {
            m_control = control();
            *m_control = Control{};
        }
    }
    ~FakeVendorLibrary()
    {
        if (m_handle != nullptr)
            dlclose(m_handle);
    }
    FakeVendorLibrary(const FakeVendorLibrary&) = delete;
    FakeVendorLibrary& operator=(const FakeVendorLibrary&) = delete;

    Control* control() const { return m_control; }

private:
    void* m_handle;
    Control* m_control = nullptr;
};

struct BusRecord
{
    bool write = false;
    std::uint8_t addr = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const BusRecord&) const = default;
};

inline BusRecord BusWrite(std::uint8_t addr, std::vector<std::uint8_t> bytes)
{
    return {true, addr, std::move(bytes)};
}

// The adapter's bus: every transaction a fake library passes on goes to the
// simulated projector and into the record.
struct SimulatedBus
{
    sim::ProjectorModel model;
    std::vector<BusRecord> records;

    void Write(std::uint8_t addr, const std::uint8_t* data, int count)
    {
        records.push_back({true, addr, std::vector<std::uint8_t>(data, data + count)});
        model.I2CWrite(addr, data, count);
    }
    void Read(std::uint8_t addr, std::uint8_t* data, int count)
    {
        const std::vector<std::uint8_t> bytes = model.I2CRead(addr, count);
        std::copy(bytes.begin(), bytes.end(), data);
        records.push_back({false, addr, bytes});
    }
};
} // namespace zyn::test
