// The engine on a simulated board with a generic device and four chips, for the skip schemes'
// bytes on the chips: program and verify a job, then read a socket back after a power cycle.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devices/GenericNand.h"
#include "include/FlashAlg64.h"
#include "sim/board.h"
#include "sim/chips.h"
#include "sim/controller.h"
#include "sim/host.h"
#include "sim/kernel.h"
#include "sim/loader.h"
#include "sim/nand_chip.h"

namespace test {

class SkipABoard {
public:
    SkipABoard(const GenericNandGeometry& g, u32 id, std::vector<std::pair<const char*, u32>> params = {})
        : m_geometry(g) {
        GenericDeviceSet(&m_geometry);
        m_board.controller().set_version(sim::Controller::kVersionStandard, 0);
        m_host.set_param("Bad block handling type", id);
        for (const auto& [name, value] : params) {
            m_host.set_param(name, value);
        }
        m_loader.load();
        VXAlgorithm* alg = m_loader.hand_over(&m_host);
        m_alg = alg != nullptr ? static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg)) : nullptr;
    }
    ~SkipABoard() {
        if (m_loader.loaded()) {
            m_loader.destroy();
        }
        GenericDeviceSet(nullptr);
    }
    SkipABoard(const SkipABoard&) = delete;
    SkipABoard& operator=(const SkipABoard&) = delete;

    [[nodiscard]] u32 PageBytes() const { return m_geometry.main_bytes + m_geometry.spare_bytes; }
    [[nodiscard]] u32 BlockBytes() const { return PageBytes() * m_geometry.pages_per_block; }

    // An image of `blocks` blocks that differs per page and byte, with the mark pages' spare
    // area erased.
    std::vector<u8> Image(u32 blocks) const {
        std::vector<u8> image(u64{blocks} * BlockBytes());
        for (u64 i = 0; i < image.size(); ++i) {
            image[i] = static_cast<u8>((i / PageBytes() * 13 + i % PageBytes()) % 253);
        }
        for (u32 b = 0; b < blocks; ++b) {
            for (u32 p = 0; p < 2; ++p) {
                const u64 at = u64{b} * BlockBytes() + u64{p} * PageBytes() + m_geometry.main_bytes;
                std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at), m_geometry.spare_bytes, u8{0xFF});
            }
        }
        return image;
    }

    // Fresh chips with `bad` per socket index; initialise, power up, erase, program, verify.
    // Answers the first failure, or "" when every step returned 0.
    std::string Job(const std::vector<u8>& image, const std::array<std::vector<u32>, 4>& bad) {
        const DEVPARMS* parms = m_alg->GetDevParms();
        m_host.set_image(image, m_alg->GetDevSectors(), m_alg->GetNumSectors(), parms->data_width / 8U, 16);
        for (u32 d = 0; d < 4; ++d) {
            m_chips[d] = std::make_unique<sim::NandPackage>(sim::ChipGeometry(m_geometry), m_kernel);
            for (u32 b : bad[d]) {
                m_chips[d]->mark_factory_bad(b);
            }
            m_board.controller().insert(d, *m_chips[d]);
        }
        m_host.set_active_sockets(0x0F);
        try {
            m_alg->Initialize();
            m_alg->PowerUp();
            m_host.set_current_op(2);
            if (m_alg->Erase() != 0) {
                return "erase";
            }
            for (const auto& [code, name] : {std::pair{int{JOB_CODE_PROGRAM}, "program"}, std::pair{5, "verify"}}) {
                m_host.set_current_op(code);
                if (Windows([&](ImagePageInfo& w) {
                        return code == JOB_CODE_PROGRAM ? m_alg->Program(w) : m_alg->Verify(w);
                    }) != 0) {
                    return name;
                }
            }
            m_alg->PowerDown();
        } catch (const sim::HostError& e) {
            return "raised " + std::to_string(e.code) + " " + e.message;
        }
        return m_host.failed_sockets() == 0 ? "" : "failed sockets " + std::to_string(m_host.failed_sockets());
    }

    // Page `page` of physical block `blk` on socket index d.
    std::vector<u8> ChipPage(u32 d, u32 blk, u32 page) const {
        const std::vector<u8> all = m_chips[d]->dump();
        const auto at = static_cast<std::ptrdiff_t>(u64{blk} * BlockBytes() + u64{page} * PageBytes());
        return std::vector<u8>(all.begin() + at, all.begin() + at + PageBytes());
    }

    // Power-cycles the chips, powers up again and reads socket index d into an image of `blocks`.
    std::vector<u8> ReadBack(u32 d, u32 blocks) {
        for (auto& chip : m_chips) {
            chip->power_cycle();
        }
        std::vector<u8> out(u64{blocks} * BlockBytes(), 0);
        m_alg->PowerUp();
        m_host.set_read_socket(d);
        m_host.set_active_sockets(1U << d);
        Windows([&](ImagePageInfo& w) {
            const int r = m_alg->Read(w);
            const u64 from = w.beg_addr;
            for (u64 i = 0; from + i < out.size() && w.beg_data_p + i <= w.end_data_p; ++i) {
                out[from + i] = w.beg_data_p[i];
            }
            return r;
        });
        return out;
    }

    sim::Host& host() { return m_host; }

private:
    template <class Op>
    int Windows(Op op) {
        m_host.ImagePageInfoReset(0);
        ImagePageInfo w;
        while (m_host.ImagePageInfoNext(&w) && w.num_blks != 0) {
            const int r = op(w);
            if (r != 0) {
                return r;
            }
        }
        return 0;
    }

    GenericNandGeometry m_geometry;
    sim::Kernel m_kernel;
    sim::Board m_board{m_kernel};
    sim::Host m_host{m_board};
    sim::Loader m_loader{m_kernel};
    FlashAlg64* m_alg = nullptr;
    std::array<std::unique_ptr<sim::NandPackage>, 4> m_chips;
};

}  // namespace test
