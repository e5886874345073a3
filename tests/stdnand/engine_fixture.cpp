#include "tests/stdnand/engine_fixture.h"

#include "framework/LM_Phapi.h"
#include "sim/chips.h"

namespace test {

EngineBoard::EngineBoard() {
    GenericDeviceSet(nullptr);
    host.set_param("Bad block handling type", 0x01);
}

EngineBoard::~EngineBoard() {
    loader.finish(&host);
    loader.unload();
    for (u32 d = 0; d < m_chips.size(); ++d) {
        if (m_chips[d]) {
            board.controller().remove(d);
        }
    }
    GenericDeviceSet(nullptr);
}

void EngineBoard::UseGeneric(const GenericNandGeometry& g) {
    m_generic = true;
    m_generic_geometry = g;
    GenericDeviceSet(&g);
}

sim::NandGeometry EngineBoard::Geometry() const {
    return m_generic ? sim::ChipGeometry(m_generic_geometry) : sim::BuildDeviceChipGeometry();
}

void EngineBoard::InsertChips(u8 mask, const std::vector<std::vector<u32>>& bad, u8 recorded) {
    m_chips.resize(4);
    m_recorders.resize(4);
    for (u32 d = 0; d < 4; ++d) {
        if ((mask & (1U << d)) == 0) {
            continue;
        }
        m_chips[d] = std::make_unique<sim::NandPackage>(Geometry(), kernel);
        if (d < bad.size()) {
            for (u32 b : bad[d]) {
                m_chips[d]->mark_factory_bad(b);
            }
        }
        if ((recorded & (1U << d)) != 0) {
            m_recorders[d] = std::make_unique<Recorder>(*m_chips[d]);
            board.controller().insert(d, *m_recorders[d]);
        } else {
            board.controller().insert(d, *m_chips[d]);
            m_recorders[d].reset();
        }
    }
}

StdNand& EngineBoard::Start() {
    Load();
    VXAlgorithm* alg = loader.hand_over(&host);
    EXPECT_NE(alg, nullptr);
    m_engine = static_cast<StdNand*>(static_cast<FlashAlg*>(alg));
    m_engine->Initialize();
    return *m_engine;
}

void EngineBoard::Finish() {
    EXPECT_TRUE(loader.destroy());
    m_engine = nullptr;
}

u32 EngineBoard::PageBytes() const {
    const sim::NandGeometry g = Geometry();
    return g.main_bytes + g.spare_bytes;
}

u32 EngineBoard::PagesPerBlock() const { return Geometry().pages_per_block; }

std::vector<u8> EngineBoard::MakeImage(u32 blocks, u32 seed) const {
    const sim::NandGeometry g = Geometry();
    const u32 page = g.main_bytes + g.spare_bytes;
    std::vector<u8> image(u64{blocks} * g.pages_per_block * page);
    u32 x = seed * 2654435761U + 1;
    for (u64 i = 0; i < image.size(); ++i) {
        x = x * 1103515245U + 12345U;
        image[i] = static_cast<u8>(x >> 16);
    }
    // Pages 0 and 1 of every block keep an erased spare area, as a mark check expects.
    for (u32 b = 0; b < blocks; ++b) {
        for (u32 p = 0; p < 2 && p < g.pages_per_block; ++p) {
            const u64 at = (u64{b} * g.pages_per_block + p) * page + g.main_bytes;
            std::fill(image.begin() + static_cast<std::ptrdiff_t>(at),
                      image.begin() + static_cast<std::ptrdiff_t>(at + g.spare_bytes), 0xFF);
        }
    }
    return image;
}

ImagePageInfo EngineBoard::Window(std::vector<u8>& image, u32 first, u32 blocks) const {
    const u64 block_bytes = u64{PagesPerBlock()} * PageBytes();
    ImagePageInfo ipi;
    ipi.beg_data_p = image.data() + first * block_bytes;
    ipi.end_data_p = ipi.beg_data_p + blocks * block_bytes - 1;
    ipi.beg_addr = static_cast<u32>(first * block_bytes);
    ipi.beg_addr_hi = static_cast<u32>((first * block_bytes) >> 32);
    ipi.beg_blk = first;
    ipi.num_blks = blocks;
    return ipi;
}

}  // namespace test
