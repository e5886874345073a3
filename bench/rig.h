// The engine on the simulated board for the benchmark: this build's device in four sockets behind
// one of the three controllers, and a random image that the host produces window by window, so
// that a whole device's image is never held in memory.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "include/FlashAlg64.h"
#include "sim/board.h"
#include "sim/controller.h"
#include "sim/host.h"
#include "sim/kernel.h"
#include "sim/loader.h"
#include "sim/nand_chip.h"

namespace bench {

enum class ControllerKind { Standard, Accelerated, Streaming };
const char* Name(ControllerKind kind);

// The image: random bytes over every page of the device's main array, except the spare area of
// pages 0 and 1 of every block, which stays erased so that the bad-block marks read as good.
// Byte i of the image depends on i alone.
class RandomImage {
public:
    RandomImage(u32 blocks, u32 pages_per_block, u32 page_bytes, u32 main_bytes);
    u64 file_bytes() const { return m_file_bytes; }
    // `bytes` bytes of the padded image from `at`: 0xFF past the file.
    void fill(u64 at, u8* out, u64 bytes) const;

private:
    u64 m_file_bytes;
    u32 m_pages_per_block;
    u32 m_page_bytes;
    u32 m_main_bytes;
};

class Rig {
public:
    static constexpr u32 kWindowBlocks = 64;

    explicit Rig(ControllerKind kind);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Loads the module, hands the host over, initialises the engine, offers the image and powers
    // the devices up. Answers false, with the reason in `why`, when something went wrong.
    bool Start(std::string& why);

    sim::Kernel& kernel() { return m_kernel; }
    sim::Host& host() { return m_host; }
    sim::Controller& controller() { return m_board.controller(); }
    sim::NandPackage& chip(u32 d) { return *m_chips.at(d); }
    FlashAlg64& alg() { return *m_alg; }
    const RandomImage& image() const { return m_image; }
    const sim::NandGeometry& geometry() const { return m_geometry; }
    u64 stored_bytes() const;

    // The next window of the image; false after the last one.
    bool NextWindow(ImagePageInfo& w);
    // The kernel's trace grows with every call into the module; it is of no use here.
    void DropTrace() { m_kernel.clear_trace(); }

private:
    ControllerKind m_kind;
    sim::NandGeometry m_geometry;
    RandomImage m_image;
    std::array<std::unique_ptr<sim::NandPackage>, sim::Controller::kSockets> m_chips;
    sim::Kernel m_kernel;
    sim::Board m_board{m_kernel};
    sim::Host m_host{m_board};
    sim::Loader m_loader{m_kernel};
    FlashAlg64* m_alg = nullptr;
};

}  // namespace bench
