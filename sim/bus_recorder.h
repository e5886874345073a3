// A socket's bus as a test sees it: every cycle and pin change is recorded on the way to the
// package behind it.
#pragma once

#include <vector>

#include "platform/types.h"

namespace sim {

template <class Package>
class BusRecorder {
public:
    enum class Kind { Command, Address, DataIn, DataOut, Pin };
    struct Cycle {
        Kind kind;
        u32 value;  // the byte or word, or the pin for a pin change
        bool high = false;
    };

    explicit BusRecorder(Package& package) : m_package(package) {}

    void set_pin(u32 pin, bool high) {
        m_cycles.push_back({Kind::Pin, pin, high});
        m_package.set_pin(pin, high);
    }
    void write_cycle(bool cle, bool ale, u16 value) {
        m_cycles.push_back({cle ? Kind::Command : ale ? Kind::Address : Kind::DataIn, value});
        m_package.write_cycle(cle, ale, value);
    }
    u16 read_cycle() {
        const u16 v = m_package.read_cycle();
        m_cycles.push_back({Kind::DataOut, v});
        return v;
    }
    bool ready() const { return m_package.ready(); }

    const std::vector<Cycle>& cycles() const { return m_cycles; }
    void clear() { m_cycles.clear(); }

    // The commands and addresses only, as "C:70 A:00 ..." tokens: what most checks compare.
    std::vector<u32> commands() const {
        std::vector<u32> out;
        for (const Cycle& c : m_cycles) {
            if (c.kind == Kind::Command) {
                out.push_back(c.value);
            }
        }
        return out;
    }

private:
    Package& m_package;
    std::vector<Cycle> m_cycles;
};

}  // namespace sim
