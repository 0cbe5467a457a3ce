#pragma once

#include <functional>
#include <map>
#include <memory>

class I2C;
class tostream;

// Which class CreateI2CDriver builds for a type code. The table is
// replaceable so tests can install spies; a transport that is not built into
// this program is simply absent, and its code takes the fallback as any
// unknown code does.
class I2CDriverTable
{
public:
    using Creator = std::function<std::unique_ptr<I2C>(tostream* log, int typeCode)>;

    static I2CDriverTable& Instance();

    void Set(int typeCode, Creator creator);
    void Remove(int typeCode);
    // The creator for a code, else the fallback (the native USB link); empty
    // when neither exists.
    Creator Find(int typeCode) const;
    bool Has(int typeCode) const { return m_creators.count(typeCode) != 0; }

    void SetFallback(Creator creator) { m_fallback = std::move(creator); }
    // Built instead of every type while the share-projector setting is on.
    void SetShared(Creator creator) { m_shared = std::move(creator); }
    const Creator& Shared() const { return m_shared; }

    // The classes of this program.
    void RestoreDefaults();

    // Saves the whole table and puts it back when it goes away.
    class Override
    {
    public:
        Override();
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        std::map<int, Creator> m_creators;
        Creator m_fallback;
        Creator m_shared;
    };

private:
    I2CDriverTable();

    std::map<int, Creator> m_creators;
    Creator m_fallback;
    Creator m_shared;
};

// Builds the transport for a type code (-1: the stored interface type) and
// sets it up from the link settings: SelectDevice, SetPort (low byte),
// SetTimeout, SetSpeedSetting, then Reset (not for the evaluation-board link,
// code 11, which opens on first use). With the share-projector setting on,
// the shared-projector link is built with none of these calls. Reports
// nothing itself: a link that cannot open says so in its own channel and is
// returned all the same. The program's own table has a class for every code;
// null only when a replaced table has none.
std::unique_ptr<I2C> CreateI2CDriver(tostream* log, int typeCode);
