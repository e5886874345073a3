// The engine on the simulated board: this build's device (or a generic one) in four sockets,
// the real hand-over, and helpers to build image windows and look at the chips.
#pragma once

#include <memory>
#include <vector>

#include "devices/GenericNand.h"
#include "sim/bus_recorder.h"
#include "sim/controller.h"
#include "sim/nand_chip.h"
#include "stdnand/StdNand.h"
#include "tests/support/sim_fixture.h"

namespace test {

class EngineBoard : public SimBoard {
protected:
    EngineBoard();
    ~EngineBoard() override;

    // The controller type; a standard controller unless a test says otherwise.
    void UseController(u16 version, u8 revision = 0) { board.controller().set_version(version, revision); }
    // A generic device in place of this build's; call before InsertChips.
    void UseGeneric(const GenericNandGeometry& g);
    // The chips' geometry for the device in force.
    sim::NandGeometry Geometry() const;
    // Puts a fresh chip in each socket of `mask`; `bad` lists factory-bad blocks per socket index.
    // The sockets of `recorded` get their bus recorded.
    void InsertChips(u8 mask = 0x0F, const std::vector<std::vector<u32>>& bad = {}, u8 recorded = 0);
    sim::NandPackage& Chip(u32 index) { return *m_chips.at(index); }
    using Recorder = sim::BusRecorder<sim::NandPackage>;
    Recorder& Bus(u32 index) { return *m_recorders.at(index); }
    bool Recorded(u32 index) const { return index < m_recorders.size() && m_recorders[index] != nullptr; }

    // Loads the module, hands the host over and initialises the engine.
    StdNand& Start();
    StdNand& Engine() { return *m_engine; }
    // Destroys the algorithm through signal 4.
    void Finish();

    // Page bytes (main and spare) of the device in force, and pages per block.
    u32 PageBytes() const;
    u32 PagesPerBlock() const;
    // An image of `blocks` blocks with a pattern that differs per page and byte; the spare area of
    // the mark pages is left erased so that the data-file mark check passes.
    std::vector<u8> MakeImage(u32 blocks, u32 seed = 1) const;
    // A window over `blocks` blocks of `image` from block `first`.
    ImagePageInfo Window(std::vector<u8>& image, u32 first, u32 blocks) const;

private:
    std::vector<std::unique_ptr<sim::NandPackage>> m_chips;
    std::vector<std::unique_ptr<Recorder>> m_recorders;
    StdNand* m_engine = nullptr;
    bool m_generic = false;
    GenericNandGeometry m_generic_geometry;
};

}  // namespace test
