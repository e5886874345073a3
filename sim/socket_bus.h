// The bus of one socket, as the controller drives it (see sim/nand_chip.h for the meaning of the
// four calls). A package that does not derive from it is wrapped by Controller::insert.
#pragma once

#include "platform/types.h"

namespace sim {

class SocketBus {
public:
    virtual ~SocketBus() = default;
    virtual void set_pin(u32 pin, bool high) = 0;
    virtual void write_cycle(bool cle, bool ale, u16 value) = 0;
    virtual u16 read_cycle() = 0;
    virtual bool ready() const = 0;
    // A run of data cycles, as the state machine sends and reads a page: the same as one
    // write_cycle(false, false, word) or read_cycle() a word, which a package may do faster.
    virtual void write_data(const u16* words, u32 count) {
        for (u32 i = 0; i < count; ++i) {
            write_cycle(false, false, words[i]);
        }
    }
    virtual void read_data(u16* words, u32 count) {
        for (u32 i = 0; i < count; ++i) {
            words[i] = read_cycle();
        }
    }
};

}  // namespace sim
