// The scheme registry: registration order, listing, lookups and the factory.
#include <cstring>
#include <iterator>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeOrder.h"
#include "framework/Report.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_algorithm.h"

#define LM_SOURCE_FILE "..\\registry_test"

namespace test {

// Schemes of this test program, registered like any other beside the module's own. Their ids lie
// outside the published list, so they are listed last, in the order they registered.
class RegTestLate final : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
};
class RegTestUnlisted final : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
};
// A scheme whose constructor raises.
class RegTestRaises final : public BBMgr_Skip {
public:
    RegTestRaises(const BB_SCHEME_PARAMS& p, u32 markOffset) : BBMgr_Skip(p, markOffset) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "constructor refused");
    }
};

}  // namespace test

using test::RegTestLate;
using test::RegTestRaises;
using test::RegTestUnlisted;
BB_SCHEME(RegTestLate, 0x3F2, "Test Late");
namespace u {
BB_SCHEME(RegTestUnlisted, 0x3FF, "Unlisted");
}
namespace r {
BB_SCHEME(RegTestRaises, 0x3F1, "Test Raises");
}

namespace test {
namespace {

int IdOf(BadBlockMgr::QueryFn q) {
    void* id = nullptr;
    EXPECT_TRUE(q(BadBlockMgr::BB_SUPPORT_ID, &id));
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(id));
}

std::vector<int> ListedIds() {
    std::vector<int> ids;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        ids.push_back(IdOf(BadBlockMgr::BBQ_Ptrs[i]));
    }
    return ids;
}

// The place of an id in the published order; ids outside it after all others.
std::size_t PublishedPlace(int id) {
    for (std::size_t i = 0; i < std::size(kSchemeListingOrder); ++i) {
        if (static_cast<int>(kSchemeListingOrder[i]) == id) {
            return i;
        }
    }
    return std::size(kSchemeListingOrder);
}

// The last `n` listed ids.
std::vector<int> Tail(std::size_t n) {
    const std::vector<int> ids = ListedIds();
    return {ids.end() - static_cast<std::ptrdiff_t>(std::min(n, ids.size())), ids.end()};
}

class Registry : public AlgoBoard {
protected:
    void SetUp() override {
        LoadBare();
        LM_Phapi::LMRegisterAPI(&host);
        m_loaded = BadBlockMgr::iNumBBQEntries;
    }
    // The module's schemes and this program's three.
    int m_loaded = 0;
    BadBlockMgr::BB_SCHEME_PARAMS Params() { return {1024, 1024, 64, 20, 1024, 32, &host, 16, 0, 0, 0, 0, 0}; }
};

TEST_F(Registry, ListingFollowsThePublishedOrderWhateverTheLinkOrder) {
    const std::vector<int> ids = ListedIds();
    ASSERT_GE(ids.size(), 6U);
    EXPECT_EQ((std::vector<int>{ids[0], ids[1], ids[2]}), (std::vector<int>{0x00, 0x01, 0x06}));
    for (std::size_t i = 1; i < ids.size(); ++i) {
        EXPECT_LE(PublishedPlace(ids[i - 1]), PublishedPlace(ids[i])) << "at " << i;
    }
    EXPECT_EQ(Tail(3), (std::vector<int>{0x3F2, 0x3FF, 0x3F1})) << "unlisted ids last, in arrival order";
}

TEST_F(Registry, ListingLinesAreFormattedAndFlushedInPieces) {
    kernel.clear_trace();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), m_loaded);
    const std::string t = Trace();
    EXPECT_EQ(t.find("Registered Bad Blocking schemes are:\n"), 0U);
    EXPECT_NE(t.find("    None                          \tID=0x 0  FileName=BBMgr_None.cpp      \n"),
              std::string::npos);
    EXPECT_NE(t.find("    Test Late                     \tID=0x3F2  FileName=registry_test.cpp   \n"),
              std::string::npos);

    // Many schemes: the text leaves in pieces, none cut.
    for (int i = 0; i < 40; ++i) {
        BadBlockMgr::AddBBScheme(BadBlockMgr::BBQ_Ptrs[1]);
    }
    kernel.clear_trace();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), m_loaded + 40);
    const std::string many = Trace();
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = many.find("\tID=0x 1  FileName=BBMgr_Skip.cpp", at)) != std::string::npos; ++at) {
        ++lines;
    }
    EXPECT_EQ(lines, 41U);
}

TEST_F(Registry, TheListingIsFlushedWheneverItReaches1024Characters) {
    for (int i = 0; i < 40; ++i) {
        BadBlockMgr::AddBBScheme(BadBlockMgr::BBQ_Ptrs[1]);
    }
    kernel.clear_trace();
    BadBlockMgr::GetAllBBSchemes();
    const std::vector<u32>& writes = kernel.trace_writes();
    ASSERT_GE(writes.size(), 3U);
    u32 total = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        total += writes[i];
        if (i + 1 < writes.size()) {
            // A piece leaves as soon as it holds 1024 characters: one line more at the most.
            EXPECT_GE(writes[i], 1024U);
            EXPECT_LT(writes[i], 1024U + 200U);
        } else {
            EXPECT_LT(writes[i], 1024U);
        }
    }
    EXPECT_EQ(total, Trace().size());
}

TEST_F(Registry, ANullQueryIsKeptAndReportedByTheListing) {
    EXPECT_EQ(BadBlockMgr::AddBBScheme(nullptr), m_loaded + 1);
    EXPECT_EQ(BadBlockMgr::BBQ_Ptrs[m_loaded], nullptr) << "an entry without an id goes last";
    const sim::HostError e = EXPECT_HOST_ERROR(BadBlockMgr::GetAllBBSchemes(), 32);
    EXPECT_EQ(e.message, "assert failed: fpQuery!=NULL");
}

TEST_F(Registry, AFullPoolRaises31WhilePlacingAScheme) {
    host.set_param("Bad block handling type", 0x01);
    auto p = Params();
    for (int i = 0; i < 13; ++i) {
        ASSERT_NE(LM_Phapi::AlignedBufGet(kPoolAlign), nullptr);
    }
    const sim::HostError e = EXPECT_HOST_ERROR(BadBlockMgr::Construct(&p, nullptr), 31);
    EXPECT_EQ(e.message, "too many elements allocated");
    // A host that returns from the error gets no scheme, and nothing is placed.
    host.set_errors_return(true);
    EXPECT_EQ(BadBlockMgr::Construct(&p, nullptr), nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 13U);
}

TEST_F(Registry, AFullRegistryRefusesTheNextScheme) {
    while (BadBlockMgr::iNumBBQEntries < 256) {
        BadBlockMgr::AddBBScheme(BadBlockMgr::BBQ_Ptrs[0]);
    }
    EXPECT_EQ(BadBlockMgr::AddBBScheme(BadBlockMgr::BBQ_Ptrs[0]), -1);
    EXPECT_EQ(BadBlockMgr::iNumBBQEntries, 256);
    EXPECT_NE(Trace().find("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n"), std::string::npos);
    LoadBare();  // a new load starts from the module's own registrations
    EXPECT_EQ(BadBlockMgr::iNumBBQEntries, m_loaded);
}

TEST_F(Registry, TheFirstRegisteredOfTwoEqualIdsWins) {
    BadBlockMgr::QueryFn skip = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x01, &skip));
    BadBlockMgr::QueryFn late = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x3F2, &late));
    // A second registration of an id is listed after the first one and never found first.
    EXPECT_EQ(BadBlockMgr::AddBBScheme(skip), m_loaded + 1);
    EXPECT_EQ(BadBlockMgr::AddBBScheme(late), m_loaded + 2);
    BadBlockMgr::QueryFn found = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x01, &found));
    EXPECT_EQ(found, skip);
    EXPECT_EQ(BadBlockMgr::BBQ_Ptrs[1], skip);
    EXPECT_EQ(BadBlockMgr::BBQ_Ptrs[2], skip) << "listed right after the first";
    EXPECT_EQ(Tail(4), (std::vector<int>{0x3F2, 0x3FF, 0x3F1, 0x3F2}));
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(0x3F5, &found));
    EXPECT_EQ(found, nullptr);
}

TEST_F(Registry, ConstructBuildsTheSchemeNamedByTheJob) {
    host.set_param("Bad block handling type", 0x01);
    auto p = Params();
    BadBlockMgr* mgr = BadBlockMgr::Construct(&p, nullptr);
    ASSERT_NE(mgr, nullptr);
    EXPECT_NE(dynamic_cast<BBMgr_Skip*>(mgr), nullptr);
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"Bad blocking scheme = Skip Bad Blocks"}));
    EXPECT_EQ(mgr->m_page_sz_bytes, 2112U);
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 1U);
    mgr->DeleteObj();
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0U);
    EXPECT_NE(Trace().find("BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"), std::string::npos);

    host.set_param("My scheme", 0x00);
    mgr = BadBlockMgr::Construct(&p, "My scheme");
    ASSERT_NE(mgr, nullptr);
    mgr->DeleteObj();
}

TEST_F(Registry, ConstructRefusesAMissingOrUnknownId) {
    auto p = Params();
    const sim::HostError missing = EXPECT_HOST_ERROR(BadBlockMgr::Construct(&p, nullptr), 553);
    EXPECT_EQ(missing.message, "Missing parameter: Bad block handling type");
    host.set_param("Other", 5);
    const sim::HostError unknown = EXPECT_HOST_ERROR(BadBlockMgr::Construct(&p, "Other"), 553);
    EXPECT_EQ(unknown.message, "Unsupported Other ID=0x 5");
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0U);
}

TEST_F(Registry, AConstructorThatRaisesGivesItsPoolBufferBack) {
    host.set_param("Bad block handling type", 0x3F1);
    auto p = Params();
    void* before = LM_Phapi::AlignedBufGet(kPoolAlign);
    const sim::HostError e = EXPECT_HOST_ERROR(BadBlockMgr::Construct(&p, nullptr), 553);
    EXPECT_EQ(e.message, "constructor refused");
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 1U);
    LM_Phapi::AlignedBufFree(before);
}

bool NoConstructor(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** answer) {
    if (query == BadBlockMgr::BB_SUPPORT_CONSTRUCT || query == BadBlockMgr::BB_SUPPORT_NAME) {
        *answer = nullptr;
        return true;
    }
    return false;
}

TEST_F(Registry, LookupsAnswerFalseOnEmptyAnswers) {
    auto p = Params();
    BadBlockMgr* made = reinterpret_cast<BadBlockMgr*>(&p);
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(NoConstructor, &p, &made));
    EXPECT_EQ(made, reinterpret_cast<BadBlockMgr*>(&p));
    const char* name = "x";
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(NoConstructor, &name));
    EXPECT_EQ(name, nullptr);
    // A query function answers false for a query it does not know and leaves the answer alone.
    void* answer = &p;
    EXPECT_FALSE(BadBlockMgr::BBQ_Ptrs[0](static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(9), &answer));
    EXPECT_EQ(answer, &p);
}

}  // namespace
}  // namespace test
