// The scheme registry and factory. Schemes register at static initialisation in link order; the
// registry keeps them in the order of the published scheme list, whichever schemes a build has.
#include <cstdio>
#include <cstring>
#include <memory>

#include "bbm/BadBlockMgr.h"
#include "bbm/SchemeOrder.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BadBlockMgr"

constinit BadBlockMgr::QueryFn BadBlockMgr::BBQ_Ptrs[kMaxSchemes] = {};
constinit int BadBlockMgr::iNumBBQEntries = 0;

namespace {

constexpr u32 kListingBuf = 2048;
constexpr u32 kListingFlush = 1024;
constexpr u32 kListingLine = 200;
constexpr u32 kParamNameBuf = 100;

bool QueryId(BadBlockMgr::QueryFn q, int* id) {
    if (q == nullptr) {
        return false;
    }
    void* answer = nullptr;
    if (!q(BadBlockMgr::BB_SUPPORT_ID, &answer)) {
        return false;
    }
    *id = static_cast<int>(reinterpret_cast<std::uintptr_t>(answer));
    return true;
}

// Where a scheme stands in the listing: its place in the published list, or after all of them.
u32 ListingRank(BadBlockMgr::QueryFn q) {
    int id = -1;
    return QueryId(q, &id) ? SchemeListingRank(static_cast<u32>(id)) : kSchemeListLength;
}

}  // namespace

void BadBlockMgr::RegistryReset() {
    for (auto& q : BBQ_Ptrs) {
        q = nullptr;
    }
    iNumBBQEntries = 0;
}

MODULE_STEP(Reset, BadBlockMgr::RegistryReset);

int BadBlockMgr::AddBBScheme(QueryFn query) {
    if (iNumBBQEntries >= static_cast<int>(kMaxSchemes)) {
        dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", iNumBBQEntries);
        return -1;
    }
    // Insert after every entry of the same or an earlier rank, so equal ids keep arrival order.
    const u32 rank = ListingRank(query);
    int at = iNumBBQEntries;
    while (at > 0 && ListingRank(BBQ_Ptrs[at - 1]) > rank) {
        BBQ_Ptrs[at] = BBQ_Ptrs[at - 1];
        --at;
    }
    BBQ_Ptrs[at] = query;
    return ++iNumBBQEntries;
}

int BadBlockMgr::GetAllBBSchemes() {
    // Owned, so that a raised internal check does not leave it behind.
    const std::unique_ptr<char[]> owned(new char[kListingBuf]);
    char* text = owned.get();
    std::snprintf(text, kListingBuf, "%s", "Registered Bad Blocking schemes are:\n");
    for (int i = 0; i < iNumBBQEntries; ++i) {
        const QueryFn fpQuery = BBQ_Ptrs[i];
        if (fpQuery == nullptr) {
            ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: fpQuery!=NULL");
            continue;
        }
        void* name = nullptr;
        void* id = nullptr;
        void* file = nullptr;
        void* ctor = nullptr;
        // Every query is asked, in this order, whatever the earlier ones answered.
        const bool got_name = fpQuery(BB_SUPPORT_NAME, &name);
        const bool got_id = fpQuery(BB_SUPPORT_ID, &id);
        const bool got_file = fpQuery(BB_SUPPORT_FILENAME, &file);
        const bool got_ctor = fpQuery(BB_SUPPORT_CONSTRUCT, &ctor);
        const bool ok = got_name && got_id && got_file && got_ctor;
        char line[kListingLine];
        if (ok) {
            std::snprintf(line, sizeof line, "    %-30s\tID=0x%2X  FileName=%-20s\n",
                          name != nullptr ? static_cast<const char*>(name) : "",
                          static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(id)),
                          file != nullptr ? static_cast<const char*>(file) : "");
        } else {
            std::snprintf(line, sizeof line, "%s", "Error querying BadBlocking Scheme\n");
        }
        const std::size_t used = std::strlen(text);
        std::snprintf(text + used, kListingBuf - used, "%s", line);
        if (std::strlen(text) >= kListingFlush) {
            dbgprintf("%s", text);
            text[0] = '\0';
        }
    }
    if (text[0] != '\0') {
        dbgprintf("%s", text);
    }
    return iNumBBQEntries;
}

BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* p, const char* paramName) {
    FlashProgAPI* api = p->api_p;
    char name[kParamNameBuf];
    std::snprintf(name, sizeof name, "%s", paramName != nullptr ? paramName : "Bad block handling type");

    u32 id = 0;
    if (api == nullptr || !api->SFValueGet(name, &id)) {
        LM_RAISE(api, EXC_ALG_ERROR, "Missing parameter: %s", name);
        return nullptr;
    }
    QueryFn q = nullptr;
    if (!GetBBSchemeCallBack(static_cast<int>(id), &q)) {
        LM_RAISE(api, EXC_ALG_ERROR, "Unsupported %s ID=0x%2X", name, id);
        return nullptr;
    }
    const char* display = nullptr;
    if (!BBSchemeGetName(q, &display)) {
        LM_RAISE(api, EXC_ALG_ERROR, "Error querying BadBlocking Scheme");
        return nullptr;
    }
    EvtLogFmt(api, "Bad blocking scheme = %s", display);
    BadBlockMgr* made = nullptr;
    if (!BBSchemeContruct(q, p, &made)) {
        LM_RAISE(api, EXC_ALG_ERROR, "Error constructing BadBlocking Scheme");
        return nullptr;
    }
    return made;
}

bool BadBlockMgr::GetBBSchemeCallBack(int id, QueryFn* found) {
    *found = nullptr;
    for (int i = 0; i < iNumBBQEntries; ++i) {
        int entry_id = -1;
        if (BBQ_Ptrs[i] != nullptr && QueryId(BBQ_Ptrs[i], &entry_id) && entry_id == id) {
            *found = BBQ_Ptrs[i];
            return true;
        }
    }
    return false;
}

bool BadBlockMgr::BBSchemeGetName(QueryFn query, const char** name) {
    *name = nullptr;
    void* answer = nullptr;
    const bool ok = query(BB_SUPPORT_NAME, &answer);
    *name = static_cast<const char*>(answer);
    return *name != nullptr && ok;
}

bool BadBlockMgr::BBSchemeContruct(QueryFn query, BB_SCHEME_PARAMS* p, BadBlockMgr** made) {
    void* answer = nullptr;
    if (!query(BB_SUPPORT_CONSTRUCT, &answer) || answer == nullptr) {
        return false;
    }
    *made = reinterpret_cast<ConstructFn>(answer)(p);
    return true;
}

void* BadBlockMgr::operator new(std::size_t size, ALIGNED_BUF_E /*tag*/) {
    void* p = LM_Phapi::AlignedBufGet(static_cast<u32>(size));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E /*tag*/) { LM_Phapi::AlignedBufFree(p); }

void BadBlockMgr::operator delete(void* p) { LM_Phapi::AlignedBufFree(p); }

void BadBlockMgr::DeleteObj() {
    this->~BadBlockMgr();
    LM_Phapi::AlignedBufFree(this);
}
