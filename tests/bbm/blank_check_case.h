// The blank check of a scheme through the real engine: which sockets it fails and which blocks it
// reads on which socket, worked out by hand for a family's table of cases.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tests/bbm/contract/contract_board.h"

namespace test {

struct BlankCheckCase {
    const char* what;
    // The scheme, device, parameters and image (the contract's standard image of `image_blocks`
    // blocks with the row's edits).
    ContractRow row;
    BadSets bad;
    // The sockets (by index) that erase, blank check, program and verify fail.
    u8 failed = 0;
    // Blocks the blank check reads: {socket index, physical block, logical block}. A byte of page
    // 0 there that is not blank fails that socket at that logical block.
    std::vector<std::array<u32, 3>> checked = {};
};

// The first blank-check failure address reported for socket index d, or none.
inline std::optional<u32> BlankCheckFailureAt(const sim::Host& host, u32 d) {
    for (const sim::MisCompareReport& r : host.reports()) {
        if (r.op == AlgorithmTypes::DEV_OP_BLANKCHECK && ((r.mask >> d) & 1U) != 0) {
            return r.address;
        }
    }
    return std::nullopt;
}

// The whole job with the blank check fails the case's sockets and leaves the same chips as without
// it; on fresh chips the check alone reads no bad block it leaves out; and a byte planted in
// page 0 of each block it reads fails that socket there.
inline void ExpectBlankCheck(const BlankCheckCase& c) {
    SCOPED_TRACE(c.what);
    const std::vector<u8> image = StandardImage(c.row, ImageBlocks(c.row));
    Outcome with;
    {
        ContractBoard board(c.row, Kind::Standard, image);
        with = board.Job(c.bad);
    }
    Outcome without;
    {
        ContractBoard board(c.row, Kind::Standard, image);
        without = board.Job(c.bad, {}, {Op::Erase, Op::Program, Op::Verify});
    }
    ASSERT_FALSE(with.raised) << with.error;
    EXPECT_EQ(with.failed, c.failed) << with.error << "\n" << with.log;
    EXPECT_EQ(without.failed, c.failed) << without.error << "\n" << without.log;
    for (u32 d = 0; d < 4; ++d) {
        if (((c.failed >> d) & 1U) == 0) {
            EXPECT_TRUE(with.chips[d] == without.chips[d]) << "socket index " << d;
        }
    }
    for (const Kind kind : {Kind::Standard, Kind::Accelerated}) {
        const char* path = kind == Kind::Standard ? "software check" : "state machine";
        {
            ContractBoard board(c.row, kind, image);
            const Outcome alone = board.Job(c.bad, {}, {Op::BlankCheck});
            EXPECT_EQ(alone.failed, c.failed) << path << ": the blank check alone\n" << alone.log;
        }
        for (const auto& [socket, phys, logical] : c.checked) {
            ContractBoard board(c.row, kind, image);
            const u32 s = socket;
            const u32 b = phys;
            const auto plant = [s, b](u32 d, sim::NandPackage& chip) {
                if (d == s) {
                    chip.poke(b, 0, 7, 0x5A);
                }
            };
            const Outcome o = board.Job(c.bad, plant, {Op::BlankCheck});
            const std::optional<u32> at = BlankCheckFailureAt(board.host(), socket);
            ASSERT_TRUE(at.has_value()) << path << ": socket index " << socket << ", block " << phys << " not read\n"
                                        << o.log;
            EXPECT_EQ(*at >> 12, logical) << path << ": socket index " << socket << ", block " << phys;
        }
    }
}

}  // namespace test
