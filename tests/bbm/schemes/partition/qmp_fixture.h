// The QMP-style partition schemes built on their own, with the job's partitions as parameters and
// the engine's module loaded (the family's test program links the engine).
#pragma once

#include <string>
#include <vector>

#include "bbm/schemes/partition/QmpPartitionBase.h"
#include "tests/bbm/engine_scheme_fixture.h"

namespace test {

struct Part {
    u32 start;
    u32 end;
    u32 length;
};

// `prefix` N Start/End/Length for `count` partitions numbered from `first`; those not given are
// unused.
inline void SetQmpParts(sim::Host& host, const std::vector<Part>& parts, const std::string& prefix = "QMP Partition ",
                        u32 first = 1, u32 count = 16) {
    for (u32 i = 0; i < count; ++i) {
        const Part p = i < parts.size() ? parts[i] : Part{0xFFFFFFFFU, 0, 0};
        const std::string n = prefix + std::to_string(i + first);
        host.set_param(n + " Start", p.start);
        host.set_param(n + " End", p.end);
        host.set_param(n + " Length", p.length);
    }
}

class QmpTest : public EngineSchemeTest {
protected:
    void SetUp() override {
        EngineSchemeTest::SetUp();
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
    }

    void SetParts(const std::vector<Part>& parts, const std::string& prefix = "QMP Partition ", u32 first = 1,
                  u32 count = 16) {
        SetQmpParts(host, parts, prefix, first, count);
    }
    QmpPartitionBase& Qmp() { return static_cast<QmpPartitionBase&>(*m_mgr); }
    // The blocks selected for program after Initialize, as runs [first, last].
    std::vector<std::pair<u32, u32>> SelectedRuns(u32 blocks) {
        std::vector<std::pair<u32, u32>> runs;
        for (u32 b = 0; b < blocks; ++b) {
            if (!host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) {
                continue;
            }
            if (!runs.empty() && runs.back().second + 1 == b) {
                runs.back().second = b;
            } else {
                runs.emplace_back(b, b);
            }
        }
        return runs;
    }
    // Socket d's physical blocks of logical blocks [first, first + count).
    std::vector<u32> Map(u32 d, u32 first, u32 count) {
        std::vector<u32> out;
        for (u32 l = first; l < first + count; ++l) {
            out.push_back(Translate(l)[d]);
        }
        return out;
    }
    // The special mark table up to its end code, the end code included.
    std::vector<u16> MarkTable() {
        std::vector<u16> out;
        const u16* t = m_mgr->GetSpecialBBmark();
        for (u32 i = 0; t != nullptr && i < 1024; ++i) {
            out.push_back(t[i]);
            if (t[i] == BadBlockMgr::BBMARK_CODE_END) {
                break;
            }
        }
        return out;
    }
    // A table of `length` codes: `codes` at their words, the end code last.
    static std::vector<u16> Table(u32 length, std::initializer_list<std::pair<u32, u16>> codes) {
        std::vector<u16> t(length, 0);
        for (const auto& [w, c] : codes) {
            t[w] = c;
        }
        t[length - 1] = BadBlockMgr::BBMARK_CODE_END;
        return t;
    }
};

}  // namespace test
