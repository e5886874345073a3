// The faults mended in the skip schemes, one row a case: settings refused at Initialize, and
// chips failed on their own where a list or a block would overrun its place.
#include <functional>
#include <map>

#include "tests/bbm/schemes/skip/skip_a_fixture.h"

namespace test {
namespace {

class MendedFaults : public SkipATest {
protected:
    void SetParams(const std::map<std::string, u32>& params) {
        for (const char* name :
             {"Bad Block Marker Offset", "Bad Block Mark Masks", "BBM RB: BB Mark Style", "BBM RB: BB Mark Location",
              "BB: mark position", "device blocks offset", "Special partition end block"}) {
            host.clear_param(name);
        }
        for (const auto& [name, value] : params) {
            host.set_param(name, value);
        }
    }
};

constexpr Geometry kLarge{.blocks = 4096, .max_bad = 80, .pages = 8};
constexpr Geometry kSmallPage{.blocks = 4096, .max_bad = 80, .main_words = 512, .spare_words = 16, .pages = 32};

struct Refused {
    const char* fault;
    u32 id;
    Geometry g;
    std::map<std::string, u32> params;
    u32 code;
};

TEST_F(MendedFaults, SettingsRefusedAtInitialize) {
    const Refused cases[] = {
        {"x16 mask setting with no code",
         0x3C,
         {.width = 16},
         {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 3}},
         553},
        {"read-back mark style that checks nothing",
         0x8C,
         kLarge,
         {{"BBM RB: BB Mark Style", 0x20}, {"BBM RB: BB Mark Location", 0}},
         553},
        {"mark offset past the table", 0x3C, kLarge, {{"Bad Block Marker Offset", 40}}, 553},
        {"mark offset past the spare area", 0x3C, kSmallPage, {{"Bad Block Marker Offset", 20}}, 553},
        {"no spare word 5", 0x3C, {.spare_words = 5}, {{"Bad Block Marker Offset", 1}}, 552},
        {"no spare word 5 before the end", 0x90, {.spare_words = 6}, {{"Bad Block Marker Offset", 1}}, 552},
        {"Centrality without word 5", 0x50, {.spare_words = 5}, {}, 552},
        {"EMP without word 5", 0x92, {.spare_words = 5}, {}, 552},
        {"Magellan without byte 5", 0x96, {.spare_words = 5}, {}, 552},
        {"checked table on small pages", 0xB3, kSmallPage, {}, 552},
        {"re-mark byte past a small page", 0xEE, kSmallPage, {}, 553},
        {"re-mark position past the spare area", 0xEE, kLarge, {{"BB: mark position", 32}}, 553},
        {"device blocks offset of N", 0x35, kLarge, {{"device blocks offset", 4016}}, 553},
        {"device blocks offset that wraps", 0x48, kLarge, {{"device blocks offset", 0xFFFFFFFF}}, 553},
        {"block map longer than a block",
         0xF7,
         {.blocks = 4096, .max_bad = 80, .main_words = 512, .spare_words = 16, .pages = 8},
         {},
         552},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.fault);
        SetParams(c.params);
        Make(c.id, c.g);
        EXPECT_HOST_ERROR(m_mgr->Initialize(), c.code);
    }
    // The limits themselves pass.
    SetParams({{"BB: mark position", 31}});
    EXPECT_NO_THROW(MakeInitialized(0xEE, kLarge));
    SetParams({{"device blocks offset", 4015}});
    EXPECT_EQ(MakeInitialized(0x35, kLarge).NumBlocksProgGet(), 1U);
}

TEST_F(MendedFaults, NoMemoryRaises553) {
    const std::pair<u32, std::map<std::string, u32>> cases[] = {
        {0x3C, {{"Bad Block Marker Offset", 7}}},
        {0x90, {{"Bad Block Marker Offset", 7}}},
        {0x50, {}},
        {0x92, {}},
        {0x96, {}},
        {0x8C, {{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 0}}},
        {0xEE, {}},
        {0x5A, {}},
        {0x27, {}},
        {0xB3, {}},
        {0xF7, {}},
    };
    for (const auto& [id, params] : cases) {
        SCOPED_TRACE(id);
        SetParams(params);
        Make(id, kLarge);
        host.fail_mem_alloc_from(host.mem_alloc_calls() + 1);
        EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
        host.fail_mem_alloc_from(0);
    }
}

struct Overrun {
    const char* fault;
    u32 id;
    Geometry g;
    u32 fits;  // the longest list that fits
    const char* message;
};

TEST_F(MendedFaults, AListLongerThanItsPlaceFailsTheSocket) {
    const Overrun cases[] = {
        // 512 main bytes less Mode4's 19 header bytes, 16 bits an entry.
        {"Mode4",
         0x35,
         {.blocks = 4096, .max_bad = 600, .main_words = 512, .spare_words = 16, .pages = 2},
         246,
         "Bad block list of Skt4 does not fit its page"},
        // 528 bytes a page, 32 bits an entry.
        {"MTK6516",
         0xEE,
         {.blocks = 4096, .max_bad = 600, .main_words = 512, .spare_words = 16, .pages = 8},
         132,
         "Bad block list of Skt4 does not fit its page"},
        // (512 - 12) / 4 entries between the count and the tail marker.
        {"PalmOne",
         0x27,
         {.blocks = 4096, .max_bad = 600, .main_words = 512, .spare_words = 16, .pages = 16},
         125,
         "Bad block list of Skt0 does not fit its page"},
        {"checked table",
         0xB3,
         {.blocks = 4096, .max_bad = 1100, .pages = 8},
         1000,
         "Bad block list of Skt4 does not fit its page"},
    };
    for (const Overrun& c : cases) {
        for (u32 listed : {c.fits, c.fits + 1}) {
            SCOPED_TRACE(std::string(c.fault) + " " + std::to_string(listed));
            SetParams({{"BB: mark position", 7}});
            MakeInitialized(c.id, c.g);
            host.clear_reports();
            for (u32 b = 0; b < listed; ++b) {
                m_mgr->ReportBadBlock(0x1, 1000 + b);
            }
            m_mgr->BadBlocksReadNotify();
            EXPECT_EQ(Logged(c.message), listed > c.fits);
        }
    }
}

}  // namespace
}  // namespace test
